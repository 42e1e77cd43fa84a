#include "ui/help.h"

#include "ui/colours.h"
#include "ui/on_screen.h"
#include "ui/resources.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace ostrelin {
namespace {

const QString kContents = QStringLiteral("index.htm");
QPointer<HelpWindow> g_help;

// Shows a page of plain text (the copyright file) with its lines as they
// are; the browser would read it as HTML and run them together.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override {
        const QVariant loaded = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::HtmlResource || !name.path().endsWith(QLatin1String(".txt"))) return loaded;
        return QStringLiteral("<html><body><pre>%1</pre></body></html>")
            .arg(QString::fromUtf8(loaded.toByteArray()).toHtmlEscaped());
    }
};

}  // namespace

HelpWindow& HelpWindow::instance() {
    if (!g_help) g_help = new HelpWindow();
    return *g_help;
}

HelpWindow* HelpWindow::existing() { return g_help.data(); }

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window) {
    ensureResources();
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ostrelin Help"));
    browser_ = new HelpBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setSearchPaths({QStringLiteral(":/help")});
    browser_->setOpenExternalLinks(true);
    applyStyleSheet();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    placeCentred(*this, QSize(720, 560), QApplication::activeWindow());
}

// The pages' colours, made readable on the palette's page colour (a dark
// palette would swallow the dark blue headings).
void HelpWindow::applyStyleSheet() {
    QFile css(QStringLiteral(":/help/style.css"));
    if (!css.open(QIODevice::ReadOnly)) return;
    browser_->document()->setDefaultStyleSheet(
        readableStyleSheet(QString::fromUtf8(css.readAll()), palette().color(QPalette::Base)));
}

void HelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    applyStyleSheet();
    if (!browser_->source().isEmpty()) browser_->reload();
}

// Escape closes help as it closes the program's other windows.
void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) return void(close());
    QWidget::keyPressEvent(event);
}

void HelpWindow::showTopic(const QString& topic) {
    browser_->setSource(QUrl(QStringLiteral("qrc:/help/") + (topic.isEmpty() ? kContents : topic)));
    followModalWindow();
    show();
    raise();
    activateWindow();
}

// A modal window (the task form, a lookup list, an add form, the calendar)
// blocks every window but its own dependants. Made a dependant of the modal
// window that asks for help, the help window takes input beside it; when that
// window closes, it follows the modal window below, if any.
void HelpWindow::followModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this) return;
    if (followed_) followed_->removeEventFilter(this);
    followed_ = modal;
    if (!modal) return;
    modal->installEventFilter(this);
    modal->winId();  // both need their native windows for this
    winId();
    QWindow* own = windowHandle();
    if (own->transientParent() == modal->windowHandle()) return;
    // The toolkit decides whether a window is blocked when it is shown.
    const bool shown = isVisible();
    if (shown) hide();
    own->setTransientParent(modal->windowHandle());
    if (shown) show();
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == followed_ && event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &HelpWindow::followModalWindow, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

QString HelpWindow::currentTopic() const { return browser_->source().fileName(); }

HelpContext::HelpContext(QWidget& window, QString topic) : QObject(&window), topic_(std::move(topic)) {
    window.installEventFilter(this);
}

void HelpContext::show() const { HelpWindow::instance().showTopic(topic_); }

bool HelpContext::eventFilter(QObject* watched, QEvent* event) {
    // Key presses the focused control leaves alone travel up to the window.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        show();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ostrelin
