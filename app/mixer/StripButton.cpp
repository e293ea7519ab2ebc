/*
 * Paints a small square button entirely from its ButtonLook. The look names palette entries, not
 * finished colours, and paintEvent looks them up in the palette each time, so a look set once
 * takes on a changed palette at the next paint.
 */
#include "app/mixer/StripButton.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QPainter>

namespace divezuz::mixer {

using kit::Theme;

namespace {

// The argument is a pointer to a palette member; a null one stands for no colour and becomes
// transparent.
QColor paletteColor(PaletteColor field) {
    return field ? kit::colorFromToken(Theme::palette().*field) : QColor(Qt::transparent);
}

} // namespace

StripButton::StripButton(bool text, QWidget* parent) : QAbstractButton(parent), text_(text) {
    setFixedSize(28, 28);
    // A click does not take the focus with this policy, so clicking alone does not bring up the
    // focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    if (text_) {
        QFont font = Theme::font(kit::ThemeFont::stat);
        font.setWeight(QFont::Medium);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
    }
}

void StripButton::setLook(const ButtonLook& look) {
    look_ = look;
    update();
}

void StripButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = kit::withOpacity(paletteColor(look_.fill), look_.fillOpacity);
    // Dividing the brightness by 1.15 leaves about 87 % of it while the button is held; the
    // opacity set above is kept.
    if (isDown()) fill = fill.darker(115);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    QColor glyph = paletteColor(look_.glyph);
    if (text_) {
        p.setPen(glyph);
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(look_.symbol));
    } else {
        const int size = 14;
        QPixmap icon =
            kit::Icons::pixmap(QString::fromStdString(look_.symbol), glyph, size, devicePixelRatioF());
        p.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0), icon);
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kit::withOpacity(Theme::color(kit::ThemeColor::accent), 0.6), 1));
        // The outline is 1 wide and centred on its path, so the half-point inset keeps its outer
        // half from being cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

} // namespace divezuz::mixer
