#pragma once
// Answers the modal dialogs and message boxes a command opens.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace ostrelin::test {

// Runs `answer` on the next modal window that opens (polling until one does).
// (Polling every 10 ms for up to 30 s: a loaded machine may take its time.)
inline void whenModalOpens(std::function<void(QWidget*)> answer, int triesLeft = 3000) {
    QTimer::singleShot(10, [answer = std::move(answer), triesLeft]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
        } else if (triesLeft > 0) {
            whenModalOpens(std::move(answer), triesLeft - 1);
        } else {
            qWarning("no modal window opened");
        }
    });
}

// As whenModalOpens, for an answer that closes the window: when a failed
// check cut the answer short, the window is closed anyway, so the test ends.
inline void answerModal(std::function<void(QWidget*)> answer) {
    whenModalOpens([answer = std::move(answer)](QWidget* modal) {
        QPointer<QWidget> window = modal;
        answer(modal);
        if (window && window->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(window.data())) dialog->reject();
            else window->close();
        }
    });
}

// Notes the names of the windows shown while it lives.
struct ShownWindows : QObject {
    QStringList names;
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            names << o->objectName();
        return false;
    }
};

// Presses a message box button; records caption and text.
struct SeenMessage {
    QString caption;
    QString text;
    QString name;  // the box's object name
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

inline void answerMessage(QMessageBox::StandardButton button, SeenMessage* seen = nullptr) {
    whenModalOpens([button, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            qWarning("expected a message box, got %s", w->metaObject()->className());
            return;
        }
        if (seen) *seen = {box->windowTitle(), box->text(), box->objectName(), box->standardButton(box->defaultButton())};
        box->button(button)->click();
    });
}

// Presses `button` on each message box named `name` that opens while this
// lives, whenever it opens (after other windows, or not at all), and keeps
// what each said.
class BoxesNamed {
public:
    BoxesNamed(QString name, QMessageBox::StandardButton button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, name = std::move(name), button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != name || !box->isVisible()) return;
            seen.append({box->windowTitle(), box->text()});
            box->button(button)->click();
        });
        timer_.start();
    }
    QList<SeenMessage> seen;

private:
    QTimer timer_;
};

// Every button of a window that shows no words (an icon, "...", an arrow)
// has a name a screen reader can say.
inline void checkIconButtonsNamed(const QWidget* window) {
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        QString words = b->text();
        words.remove(QLatin1Char('&'));
        bool hasLetters = false;
        for (QChar c : words) hasLetters = hasLetters || c.isLetterOrNumber();
        if (hasLetters || qobject_cast<const QMessageBox*>(b->window()) || b->isHidden()) continue;
        QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(window->objectName() + QLatin1Char('/') + b->objectName()));
    }
}

}  // namespace ostrelin::test
