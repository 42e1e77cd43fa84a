#include "ui/enter_key.h"

#include <QKeyEvent>
#include <QPushButton>

namespace ostrelin {
namespace {

// Sees the key presses a focused button leaves to its window: a button that
// is not an auto-default one passes Enter up, and the window would press its
// default button instead.
class FocusedButtonPresser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // The window's own focus widget: it is the one the key was for, also
        // while the window is not (yet) the active one.
        auto* button = qobject_cast<QPushButton*>(static_cast<QWidget*>(watched)->focusWidget());
        if (!button || !button->isEnabled()) return false;
        button->click();
        return true;
    }
};

}  // namespace

void pressFocusedButtonOnEnter(QWidget* window) { window->installEventFilter(new FocusedButtonPresser(window)); }

}  // namespace ostrelin
