#pragma once
// The application frame: the one main window, inside which the other
// windows of the program open.
#include <QMainWindow>

class QLabel;
class QMdiArea;

namespace ostrelin {

class Startup;
class WindowContext;

class Main : public QMainWindow {
    Q_OBJECT
public:
    Main(Startup& startup, WindowContext& context);

    QMdiArea* workspace() const { return workspace_; }
    // Opens the tables of the database in use, creating what is missing.
    bool openDatabase();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Startup& startup_;
    WindowContext& context_;
    QMdiArea* workspace_;
    QLabel* versionZone_;
};

}  // namespace ostrelin
