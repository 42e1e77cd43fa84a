/*
 * Rates colours by relative luminance and contrast ratio. When a wanted colour has a ratio below 3
 * against a background, it moves the colour step by step towards white or black.
 * readableStyleSheet and setTextColour apply that to the colour values in CSS text and to a
 * label's palette. keepDarkText instead pins text to black, and to grey when disabled.
 */
#include "ui/colours.h"

#include <QPalette>
#include <QRegularExpression>
#include <QWidget>
#include <cmath>

namespace ostrelin {
namespace {

constexpr double kReadable = 3.0;

double luminance(const QColor& c) {
    // Each channel is linearised before weighting. The weights sum to 1, so luminance runs from 0
    // for black to 1 for white.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Adding 0.05 to both keeps the ratio finite for black. Black on white gives (1 + 0.05) / (0 +
    // 0.05) = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background) {
    if (contrastRatio(wanted, background) >= kReadable) return wanted;
    // Towards white on a dark background, towards black on a light one,
    // keeping the hue: a blue link stays blue.
    const bool darkBackground = luminance(background) < 0.18;
    QColor shade = wanted;
    // Each step moves every channel 15% of the remaining way to the target, for at most 20 steps.
    // The loop can therefore end with a ratio still below 3; after 20 steps about 0.85^20 ≈ 4% of
    // the original distance remains.
    for (int step = 0; step < 20 && contrastRatio(shade, background) < kReadable; ++step) {
        const QColor target = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
        shade = QColor::fromRgbF(shade.redF() + (target.redF() - shade.redF()) * 0.15f,
                                 shade.greenF() + (target.greenF() - shade.greenF()) * 0.15f,
                                 shade.blueF() + (target.blueF() - shade.blueF()) * 0.15f);
    }
    return shade;
}

QString readableStyleSheet(const QString& css, const QColor& background) {
    // "color" itself, not "background-color" or "border-color".
    static const QRegularExpression colour(QStringLiteral("(?<![-\\w])(color\\s*:\\s*)(#[0-9a-fA-F]{3,8}|[a-zA-Z]+)"));
    // Text between matches is copied unchanged, and only capture group 2, the colour value, is
    // replaced. done marks where copying resumes, so a value QColor cannot parse is skipped and
    // copied as it was.
    QString out;
    qsizetype done = 0;
    for (auto it = colour.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QColor wanted = QColor::fromString(m.capturedView(2));
        if (!wanted.isValid()) continue;
        out += QStringView(css).mid(done, m.capturedStart(2) - done);
        // name() gives #rrggbb, so a value written as "#abc" or "navy" comes out as six-digit hex
        // without alpha.
        out += readableOn(wanted, background).name();
        done = m.capturedEnd(2);
    }
    return out.append(QStringView(css).mid(done));
}

void setTextColour(QWidget* label, const QColor& wanted) {
    QPalette p = label->palette();
    const QColor colour = readableOn(wanted, p.color(QPalette::Window));
    // The Disabled group is left as the palette has it.
    for (auto group : {QPalette::Active, QPalette::Inactive}) p.setColor(group, QPalette::WindowText, colour);
    label->setPalette(p);
}

void keepDarkText(QWidget* control) {
    QPalette p = control->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, Qt::black);
        p.setColor(group, QPalette::ButtonText, Qt::black);
    }
    // Disabled controls get mid grey in both text roles.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    control->setPalette(p);
}

}  // namespace ostrelin
