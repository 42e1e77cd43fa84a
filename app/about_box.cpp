/*
 * Builds a fixed-size modal about dialog whose widgets are all placed in dialog units computed
 * from its own font, so the layout scales with that font. Two helpers make plain labels and
 * underlined blue link labels. Each link label gets an invisible LinkArea laid exactly over it,
 * which asks the shared help window for a topic when clicked. The Continue button accepts the
 * dialog, and a help context gives F1 the help contents.
 */
#include "app/about_box.h"

#include "ui/colours.h"
#include "ui/dialog_units.h"
#include "ui/help.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <functional>

namespace ostrelin {
namespace {

// Makes a child label, names it and places it at an absolute rectangle. The dialog has no layout,
// so the caller's rectangle alone fixes the label's size.
QLabel* text(QWidget* parent, const char* name, const QString& content, const QRect& place) {
    auto* label = new QLabel(content, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

// An invisible area over a link text that opens the link when clicked.
class LinkArea : public QWidget {
public:
    // The area copies the rectangle it is given, so it must be made after the label it covers has
    // its final size. The callback is moved in and runs on every qualifying click.
    LinkArea(QWidget* parent, const char* name, const QRect& place, std::function<void()> open)
        : QWidget(parent), open_(std::move(open)) {
        setObjectName(QString::fromLatin1(name));
        setGeometry(place);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // It acts on release rather than press, and only when the release is still inside the
        // area. A user who presses and then drags off before letting go opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
    }

private:
    std::function<void()> open_;
};

// Unlike text(), the label is only moved to a point and then sized to its content with
// adjustSize(). Its geometry afterwards is exactly the extent of the underlined text, which the
// LinkArea over it copies.
QLabel* linkText(QWidget* parent, const char* name, const QString& content, const QPoint& at) {
    auto* label = new QLabel(content, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    setTextColour(label, QColor(0, 0, 255));
    label->move(at);
    label->adjustSize();
    return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Ostrelin"));
    // A dialog frame with a caption but no system menu and no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    const DialogUnits du(*this);
    // The size of 254 by 193 dialog units is turned into pixels from the dialog's font, so the box
    // grows with a larger font and cannot be resized by the user.
    setFixedSize(du.x(254), du.y(193));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("?Image1"));
    image->setPixmap(QPixmap(QStringLiteral(":/images/about.png")));
    image->move(du.x(3), du.y(3));
    image->adjustSize();

    QLabel* name = text(this, "?Prompt6", QStringLiteral("Ostrelin " OSTRELIN_VERSION), du.rect(109, 3, 139, 17));
    name->setAlignment(Qt::AlignCenter);
    QFont big = name->font();
    big.setPointSize(14);
    name->setFont(big);
    QLabel* motto = text(this, "?Prompt7", QStringLiteral("Time Management for your Tasks"), du.rect(109, 20, 139, 28));
    motto->setWordWrap(true);
    motto->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("?Panel2"));
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // The frame is one pixel taller than one dialog unit rounds to. For example, with a font
    // height of 16, du.y(1) is (16+4)/8 = 2, so the frame is 3 pixels high.
    rule->setGeometry(du.rect(107, 50, 144, 1).adjusted(0, 0, 0, 1));

    // What the program has to say of itself: its help, and who made it on
    // what terms (the copyright file that comes with it).
    const struct {
        const char *prompt, *promptName, *link, *linkName, *areaName;
        int y;
        QString topic;
    } links[] = {
        {"Help:", "?Prompt2", "Ostrelin Help", "?Prompt4", "?HelpLink", 73, QString()},
        {"Licence:", "?Prompt3", "Copyright and licence", "?Prompt5", "?LicenceLink", 83, kCopyrightTopic},
    };
    // Each row puts a right-aligned prompt in a fixed box and its link text just to the right,
    // both at the row's vertical unit. The help row's empty topic is passed to showTopic
    // unchanged.
    for (const auto& l : links) {
        QLabel* prompt = text(this, l.promptName, QString::fromLatin1(l.prompt), du.rect(105, l.y, 38, 9));
        prompt->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QLabel* link = linkText(this, l.linkName, QString::fromLatin1(l.link), {du.x(145), du.y(l.y)});
        // The area is made after linkText has run adjustSize, so it covers just the text. The
        // topic is captured by value because the links array is gone once the constructor returns.
        new LinkArea(this, l.areaName, link->geometry(), [topic = l.topic] { HelpWindow::instance().showTopic(topic); });
    }

    auto* ok = new QPushButton(QIcon(QStringLiteral(":/images/icons/continue.png")), QStringLiteral("Continue"), this);
    ok->setObjectName(QStringLiteral("?AboutContinue"));
    ok->setGeometry(du.rect(192, 143, 55, 14));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    // Continue is both the default and the auto-default button, so Enter accepts the dialog.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    new HelpContext(*this, QString());  // F1: the help contents
}

}  // namespace ostrelin
