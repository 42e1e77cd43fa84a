#pragma once
// Help: the program's help pages shown in one help window, and the help
// topic each window names (its help button and F1 show it).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace ostrelin {

// The page with the program's copyright and licence: the copyright file a
// package installs beside the program's other documents.
inline const QString kCopyrightTopic = QStringLiteral("copyright.txt");

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The one help window of the program, created when first needed.
    static HelpWindow& instance();
    static HelpWindow* existing();  // nullptr when never opened

    // Shows a topic ("editingatask.htm"); an empty topic shows the contents.
    void showTopic(const QString& topic);
    QString currentTopic() const;  // file name of the page shown

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HelpWindow();
    void applyStyleSheet();
    void followModalWindow();
    QTextBrowser* browser_;
    QPointer<QWidget> followed_;  // the modal window the help window depends on
};

// A window's help topic: F1 anywhere in the window shows it.
class HelpContext : public QObject {
    Q_OBJECT
public:
    HelpContext(QWidget& window, QString topic);
    QString topic() const { return topic_; }
    void setTopic(const QString& topic) { topic_ = topic; }

public slots:
    void show() const;  // for the window's help button

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString topic_;
};

}  // namespace ostrelin
