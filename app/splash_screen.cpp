/*
 * A frameless, always-on-top window drawn in dialog units: two bevelled panels, the logo, and the
 * version title. It deletes itself when closed. A single-shot timer closes it after kShowMs. It
 * also closes on a left or right click, a double click, a press in any other window of the program
 * (seen through an application-wide event filter), or losing activation after it once had it.
 */
#include "app/splash_screen.h"

#include "ui/dialog_units.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

namespace ostrelin {
namespace {

// The panel is a child placed at a fixed rectangle with a 2-pixel bevel; its shadow decides
// whether it looks raised or sunken.
QFrame* panel(QWidget* parent, const QRect& place, QFrame::Shadow shadow) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | shadow);
    frame->setLineWidth(2);
    frame->setGeometry(place);
    return frame;
}

}  // namespace

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashScreen"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    const DialogUnits du(*this);
    // The size is fixed in dialog units, so it scales with the font the units are measured from.
    setFixedSize(du.x(247), du.y(181));

    panel(this, du.rect(0, 0, 246, 180), QFrame::Raised);
    panel(this, du.rect(7, 9, 233, 164), QFrame::Sunken);
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("?Image1"));
    image->setGeometry(du.rect(13, 14, 221, 154));
    image->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    image->setScaledContents(true);

    auto* title = new QLabel(QStringLiteral("Ostrelin " OSTRELIN_VERSION), this);
    title->setObjectName(QStringLiteral("?String1"));
    title->setGeometry(du.rect(19, 140, 211, 17));
    title->setAlignment(Qt::AlignCenter);
    title->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = title->font();
    font.setPointSize(14);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255); background: transparent;"));
    // Clicks on the pictures count as clicks on the splash screen.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kShowMs);
    // Because of WA_DeleteOnClose, closing here also deletes the widget, and with it the timer.
    connect(timer_, &QTimer::timeout, this, &QWidget::close);
    timer_->start();
    // A click in another window of the program takes the focus away.
    qApp->installEventFilter(this);
}

// The close is queued, so the press still reaches its target, and the event is not consumed.
bool SplashScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() != this)
        QTimer::singleShot(0, this, &QWidget::close);
    return QWidget::eventFilter(watched, event);
}

void SplashScreen::mousePressEvent(QMouseEvent* event) {
    // A middle-button press is ignored.
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) close();
}

void SplashScreen::mouseDoubleClickEvent(QMouseEvent*) { close(); }

// Closing waits for a loss of activation after the splash was active once, so a splash that never
// took the focus stays until its time is up or a click.
void SplashScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) wasActive_ = true;
        else if (wasActive_) close();
    }
    QWidget::changeEvent(event);
}

}  // namespace ostrelin
