/*
 * Paints three small widgets that take no input of their own. Colours are fetched from the theme
 * inside each paintEvent, so an appearance change needs only a repaint, while fonts are set once
 * in the constructors. Chip derives its size from its text, whereas the hairline has a fixed
 * height and stretches sideways.
 */
#include "app/kit/SmallViews.h"

#include "app/kit/Theme.h"

#include <QPainter>

namespace divezuz::kit {

Chip::Chip(const QString& text, KitColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setFont(Theme::font(ThemeFont::captionStrong));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::setText(const QString& text) {
    text_ = text;
    // The Fixed size policy holds the chip to its sizeHint, so a layout must be told to ask again;
    // the repaint is still needed when the new text has the same width.
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const {
    QFontMetrics metrics(font());
    const SpaceTokens& space = Theme::space();
    return {metrics.horizontalAdvance(text_) + static_cast<int>(2 * (space.xs + 2)),
            metrics.height() + static_cast<int>(2 * space.xxs)};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF capsule = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_.resolve(), 0.14));
    // A radius of half the height turns both ends into semicircles.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(color_.resolve());
    painter.setFont(font());
    painter.drawText(capsule, Qt::AlignCenter, text_);
}

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Half a point: on a 1x screen the full pixel at half strength reads as the same weight.
    QColor colour = Theme::color(ThemeColor::hairline);
    if (devicePixelRatioF() < 2) {
        painter.fillRect(rect(), colour);
    } else {
        // At a scale of 2, half a point covers one device pixel.
        painter.fillRect(QRectF(0, 0, width(), 0.5), colour);
    }
}

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QLabel(title, parent) {
    setFont(Theme::font(ThemeFont::captionStrong));
    setAccessibleName(title);
}

void SectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // Read at paint time, not stored in the label's palette, so the title follows the appearance.
    painter.setPen(Theme::color(ThemeColor::secondary));
    painter.drawText(rect(), static_cast<int>(alignment()), text());
}

} // namespace divezuz::kit
