#pragma once
// Enter in a window: on a push button that has the focus it presses that
// button (Cancel cancels, "..." opens its calendar), elsewhere the window's
// default button; one key press does one thing.
class QWidget;

namespace ostrelin {

// Makes Enter and Return on a focused push button of `window` press it,
// whatever the button's auto-default setting.
void pressFocusedButtonOnEnter(QWidget* window);

}  // namespace ostrelin
