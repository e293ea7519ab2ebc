/*
 * Draws a platform's badge as a rounded tile with a glyph, its parts sized as fractions of one
 * side length. Each paint looks up glyph and colours afresh, then draws back to front: tile,
 * glyph, the portrait mark where the look asks for one, and a thin edge.
 */
#include "app/kit/BrandIcon.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QPainter>

namespace divezuz::kit {

BrandLook brandLook(Platform platform) {
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    switch (platform) {
    case Platform::youtube:
        return {QStringLiteral("brand-youtube"), QColor(255, 0, 0), white};
    case Platform::youtubeVertical:
        return {QStringLiteral("brand-youtube"), QColor(255, 0, 0), white, true};
    case Platform::twitch:
        return {QStringLiteral("brand-twitch"), white, QColor(145, 70, 255)};
    case Platform::kick:
        return {QStringLiteral("brand-kick"), QColor(83, 252, 25), black};
    case Platform::tiktok:
        return {QStringLiteral("brand-tiktok"), white, black};
    case Platform::instagram:
        return {QStringLiteral("brand-instagram"), black, white};
    case Platform::facebook:
        return {QStringLiteral("brand-facebook"), QColor(8, 102, 255), white};
    case Platform::custom:
        return {QStringLiteral("server.rack"), Theme::color(ThemeColor::text),
                Theme::color(ThemeColor::cardRaised)};
    }
    return {};
}

BrandIcon::BrandIcon(Platform platform, double size, QWidget* parent)
    : QWidget(parent), platform_(platform), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setAccessibleName(
        QString::fromUtf8(displayName(platform).data(), static_cast<int>(displayName(platform).size())));
}

QSize BrandIcon::sizeHint() const {
    // Adding a half before truncating rounds to the nearest pixel: 26.4 becomes 26 and 26.5
    // becomes 27. Painting still uses the unrounded size.
    int side = static_cast<int>(size_ + 0.5);
    return {side, side};
}

void BrandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BrandLook look = brandLook(platform_);
    QRectF tile(0, 0, size_, size_);
    double r = 0.24 * size_;
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.tileColor);
    painter.drawRoundedRect(tile, r, r);

    // Read at each paint, so glyphs suit the screen the window is on now.
    double dpr = devicePixelRatioF();
    if (platform_ == Platform::custom) {
        int glyph = static_cast<int>(0.55 * size_ + 0.5);
        QPixmap pixmap = Icons::pixmap(look.glyph, look.glyphColor, glyph, dpr);
        // Centred using the rounded glyph size: a side of 26 gives a glyph of 14, placed at 6.
        painter.drawPixmap(QPointF((size_ - glyph) / 2, (size_ - glyph) / 2), pixmap);
    } else {
        int glyph = static_cast<int>(0.6 * size_ + 0.5);
        QPixmap pixmap = Icons::pixmap(look.glyph, look.glyphColor, glyph, dpr);
        // A fifth of the side is left before a glyph of three fifths: a side of 26 gives a glyph
        // of 16 placed at 5.2.
        painter.drawPixmap(QPointF(0.2 * size_, 0.2 * size_), pixmap);
    }
    if (look.portraitBadge) {
        int badge = static_cast<int>(0.32 * size_ + 0.5);
        QPixmap pixmap = Icons::pixmap(QStringLiteral("rectangle.portrait.fill"),
                                       Theme::color(ThemeColor::accent), badge, dpr);
        // Half the side plus 0.42 of it puts the mark's centre at 0.92 both ways, in the lower
        // right corner.
        QPointF centre(size_ / 2 + 0.42 * size_, size_ / 2 + 0.42 * size_);
        painter.drawPixmap(centre - QPointF(badge / 2.0, badge / 2.0), pixmap);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(ThemeColor::edge), 0.5));
    // The pen straddles its path, so insetting by half its width keeps the whole outline inside
    // the tile.
    painter.drawRoundedRect(tile.adjusted(0.25, 0.25, -0.25, -0.25), r, r);
}

} // namespace divezuz::kit
