#pragma once
// The Sync Status window: what the last syncs could not settle on their
// own. The conflicts (a field changed here and on the server to different
// values: the later edit was kept) with the value that lost, which Use
// Other Value writes as an edit here (sent at the next sync), and Dismiss
// lets go; and the tasks the server refused, with its words.
#include "data/store/context.h"

#include <QDialog>

class QTableWidget;
class QLabel;

namespace ostrelin {

class SyncStatusWindow : public QDialog {
    Q_OBJECT
public:
    explicit SyncStatusWindow(WindowContext& context, QWidget* parent = nullptr);
    // Reads the conflicts and refusals again.
    void refresh();

signals:
    void changedTasks();

private:
    void useOther();
    void dismiss();

    WindowContext& context_;
    QTableWidget* conflicts_;
    QTableWidget* refused_;
    QLabel* summary_;
};

}  // namespace ostrelin
