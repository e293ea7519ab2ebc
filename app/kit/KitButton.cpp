/*
 * Draws push buttons whose look follows two animated fractions, one for press and one for hover.
 * The base class moves them from 0 to 1 and back on button signals and on enter and leave events,
 * and each step asks for a repaint. The subclasses read the fractions in paintEvent to blend
 * opacity, brightness and shadow. Size hints and painting share bodyRect: the widget is larger
 * than the visible body by a margin that leaves room for the shadow, so a change to one must be
 * matched in the other.
 */
#include "app/kit/KitButton.h"

#include "app/kit/Icons.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace divezuz::kit {

namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

QFont boldLabel() {
    QFont font = Theme::font(ThemeFont::label);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

// Adds the same amount to red, green and blue and leaves alpha alone; a negative amount darkens.
// Results are clamped, so 0.98 + 0.04 gives 1 and 0.05 - 0.08 gives 0.
QColor brightened(const QColor& color, double amount) {
    QColor rgb = color.toRgb();
    return QColor::fromRgbF(static_cast<float>(clamp01(rgb.redF() + amount)),
                            static_cast<float>(clamp01(rgb.greenF() + amount)),
                            static_cast<float>(clamp01(rgb.blueF() + amount)), rgb.alphaF());
}

KitButton::KitButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (auto* animation : {&pressAnimation_, &hoverAnimation_}) {
        animation->setEasingCurve(QEasingCurve::OutCubic);
    }
    connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        press_ = v.toDouble();
        update();
    });
    connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hover_ = v.toDouble();
        update();
    });
    // The fraction is passed by reference, so animateTo can start from where it stands or set it
    // directly.
    connect(this, &QAbstractButton::pressed, this, [this] { animateTo(pressAnimation_, press_, 1); });
    connect(this, &QAbstractButton::released, this, [this] { animateTo(pressAnimation_, press_, 0); });
    setTimings(120, 150);
}

void KitButton::setWide(bool wide) {
    wide_ = wide;
    setSizePolicy(wide ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

// The symbol is part of the label's width, so the layout must ask for the size hint again besides
// the repaint.
void KitButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

namespace {
// Follows the font, so the symbol grows with the text beside it.
int buttonSymbolSize(const QFontMetrics& metrics) {
    return metrics.ascent();
}
} // namespace

// Must add up the same parts that paintLabel lays out, as both the size hints and the centring
// rely on it.
int KitButton::labelWidth() const {
    QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) width += buttonSymbolSize(metrics) + static_cast<int>(Theme::space().s);
    return width;
}

void KitButton::paintLabel(QPainter& painter, const QRectF& body, const QColor& color) const {
    painter.setPen(color);
    painter.setFont(font());
    if (symbol_.isEmpty()) {
        painter.drawText(body, Qt::AlignCenter, text());
        return;
    }
    QFontMetrics metrics(font());
    const int size = buttonSymbolSize(metrics);
    // Symbol, gap and text are centred as one group. With the centre at 100, a 14 wide symbol, a
    // gap of 6 and 40 of text, the label is 60 wide: the symbol starts at 70 and the text at 90.
    const double left = body.center().x() - labelWidth() / 2.0;
    const QPixmap glyph = Icons::pixmap(symbol_, color, size, devicePixelRatioF());
    painter.drawPixmap(QPointF(left, body.center().y() - size / 2.0), glyph);
    const double textLeft = left + size + Theme::space().s;
    painter.drawText(QRectF(textLeft, body.top(), body.right() - textLeft, body.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

void KitButton::setTimings(int pressMs, int hoverMs) {
    pressAnimation_.setDuration(pressMs);
    hoverAnimation_.setDuration(hoverMs);
}

void KitButton::setTracksHover(bool tracks) {
    tracksHover_ = tracks;
    setAttribute(Qt::WA_Hover, tracks);
}

// Starts from the current value, not from the opposite end, so a quick reversal does not jump: a
// press released at 0.4 runs from 0.4 back to 0, still over the full duration. With reduced motion
// the value goes straight to the target, and the repaint is requested here because no animation
// step will do it.
void KitButton::animateTo(QVariantAnimation& animation, double& value, double target) {
    animation.stop();
    if (Theme::reduceMotion()) {
        value = target;
        update();
        return;
    }
    animation.setStartValue(value);
    animation.setEndValue(target);
    animation.start();
}

void KitButton::enterEvent(QEnterEvent* event) {
    if (tracksHover_) {
        animateTo(hoverAnimation_, hover_, 1);
    }
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event) {
    if (tracksHover_) {
        animateTo(hoverAnimation_, hover_, 0);
    }
    QAbstractButton::leaveEvent(event);
}

void KitButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // The primary button picks its shadow, fill and label colour by the enabled state.
        update();
    }
    QAbstractButton::changeEvent(event);
}

// Takes one margin off each side, half a margin off the top and one and a half off the bottom,
// which leaves more room below for the shadow. Both directions lose two margins in total, exactly
// what the size hints add: with a margin of 8, the height loses 4 above and 12 below.
QRectF KitButton::bodyRect() const {
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin / 2.0, -shadowMargin, -shadowMargin * 1.5);
}

// Shrinks the drawing around the body's centre, down to 97% at full press: a body 100 wide becomes
// 97, losing 1.5 on each side. It changes the painter's transform, so it must run before anything
// is drawn.
void KitButton::applyPressScale(QPainter& painter) const {
    double scale = lerp(1.0, 0.97, press_);
    QPointF centre = bodyRect().center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

// --- primary

PrimaryButton::PrimaryButton(const QString& text, KitColor fill, KitColor label, bool wide, QWidget* parent)
    : KitButton(text, parent), fill_(fill), label_(label) {
    setFont(Theme::font(ThemeFont::headline));
    setTracksHover(true);
    setWide(wide);
}

// Colours do not affect the size, so a repaint is enough.
void PrimaryButton::setColors(KitColor fill, KitColor label) {
    fill_ = fill;
    label_ = label;
    update();
}

QSize PrimaryButton::sizeHint() const {
    QFontMetrics metrics(font());
    int width = labelWidth() + static_cast<int>(2 * Theme::space().l);
    // The token is a minimum; a taller font makes the button grow instead of clipping its text.
    int height = std::max(static_cast<int>(Theme::space().button), metrics.height());
    return {width + 2 * shadowMargin, height + 2 * shadowMargin};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPressScale(painter);
    QRectF body = bodyRect();
    double radius = Theme::radius().m;
    bool enabled = isEnabled();
    // Drives both shadow and brightness. With full hover the brightness is +0.04 at p = 0, -0.02
    // at p = 0.5 and -0.08 at p = 1, so it passes from hover to press without a jump.
    double p = pressAmount();
    if (enabled) {
        QColor shadow = withOpacity(Theme::color(ThemeColor::shadow), lerp(0.6, 0.2, p));
        // Painted before the body, which then covers its middle. Pressing makes it fainter and
        // tighter, as if the button sank.
        paintShadow(painter, body, radius, shadow, lerp(4, 1, p), lerp(2, 0, p));
    }
    // Pressing wins over hovering.
    double brightness = p > 0 ? lerp(0.04 * hoverAmount(), -0.08, p) : 0.04 * hoverAmount();
    QColor base = enabled ? fill_.resolve() : Theme::color(ThemeColor::cardRaised);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brightened(base, brightness));
    painter.drawRoundedRect(body, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::color(ThemeColor::edge), 1));
    // Half the pen's width is taken off the rectangle and the radius, so the line stays inside the
    // body and its corners run parallel.
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    paintLabel(painter, body, enabled ? label_.resolve() : Theme::color(ThemeColor::tertiary));
}

// --- outline

OutlineButton::OutlineButton(const QString& text, KitColor tint, bool wide, QWidget* parent)
    : KitButton(text, parent), tint_(tint) {
    setFont(Theme::font(ThemeFont::headline));
    setWide(wide);
}

void OutlineButton::setTint(KitColor tint) {
    tint_ = tint;
    update();
}

QSize OutlineButton::sizeHint() const {
    QFontMetrics metrics(font());
    int width = labelWidth() + static_cast<int>(2 * Theme::space().l);
    int height = std::max(static_cast<int>(Theme::space().button), metrics.height());
    return {width + 2 * shadowMargin, height + 2 * shadowMargin};
}

void OutlineButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPressScale(painter);
    QRectF body = bodyRect();
    double radius = Theme::radius().m;
    painter.setPen(Qt::NoPen);
    // Pressing shows as a more solid fill, from 70% to full opacity; hovering plays no part in
    // this paint.
    painter.setBrush(withOpacity(Theme::color(ThemeColor::cardRaised), lerp(0.7, 1.0, pressAmount())));
    painter.drawRoundedRect(body, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(tint_.resolve(), 0.45), 1.5));
    // The pen is 1.5 wide here, hence the inset of 0.75.
    painter.drawRoundedRect(body.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
    paintLabel(painter, body, tint_.resolve());
}

// --- row action

RowActionButton::RowActionButton(const QString& text, KitColor tint, QWidget* parent)
    : KitButton(text, parent), tint_(tint) {
    setFont(boldLabel());
    // Only the press is animated for this style, slightly faster than the default 120 ms; its
    // paint reads no hover amount.
    setTimings(100, 0);
}

void RowActionButton::setTint(KitColor tint) {
    tint_ = tint;
    update();
}

QSize RowActionButton::sizeHint() const {
    QFontMetrics metrics(font());
    // Measures the text alone, because this style's paintEvent draws no symbol.
    int width = metrics.horizontalAdvance(text()) + static_cast<int>(2 * Theme::space().m);
    int height = std::max(28, metrics.height());
    return {width + 2 * shadowMargin, height + 2 * shadowMargin};
}

// Limits clicks to the visible capsule, so the shadow margin and the cut-off corners do not react.
// The test uses the unscaled body, so the shrinking during a press does not move the clickable
// edge.
bool RowActionButton::hitButton(const QPoint& pos) const {
    QRectF body = bodyRect();
    QPainterPath capsule;
    capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
    return capsule.contains(QPointF(pos));
}

void RowActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPressScale(painter);
    QRectF body = bodyRect();
    // Half the height makes the ends full semicircles: a body 28 high gets a radius of 14. The
    // same rule shapes the hit area.
    double radius = body.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tint_.resolve(), lerp(0.13, 0.22, pressAmount())));
    painter.drawRoundedRect(body, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(tint_.resolve(), 0.35), 1));
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(tint_.resolve());
    painter.setFont(font());
    painter.drawText(body, Qt::AlignCenter, text());
}

} // namespace divezuz::kit
