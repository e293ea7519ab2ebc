/*
 * Maps an output's state to a look and draws that look as a capsule. The state drives everything:
 * setState stores it, rebuild adjusts the live dot and the geometry, and sizeHint and paintEvent
 * each derive the look again from it. The dot is a child widget that paints itself, so paintEvent
 * only leaves room for it. Measurements in sizeHint and paintEvent have to agree, or the text is
 * cut off or sits off balance. A change of state fades the capsule in unless reduced motion is on.
 */
#include "app/kit/StatePill.h"

#include "app/kit/Icons.h"
#include "app/kit/LiveViews.h"
#include "app/kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace divezuz::kit {

// Depends on nothing but its argument, so sizing and painting get the same answer for the same
// state. Without a default label, a compiler that checks enum switches can report a kind that has
// no case here.
StatePillLook statePillLook(const OutputState& state) {
    using K = OutputState::Kind;
    switch (state.kind()) {
    case K::idle:
        return {QStringLiteral("circle"), QStringLiteral("Ready"), ThemeColor::secondary, PillBacking::fill,
                0.12};
    case K::connecting:
        return {QStringLiteral("ellipsis.circle"), QStringLiteral("Connecting"), ThemeColor::secondary,
                PillBacking::fill, 0.12};
    case K::live:
        return {QString(), QStringLiteral("LIVE"), ThemeColor::onLive, PillBacking::fill, 1.0};
    case K::congested:
        return {QStringLiteral("exclamationmark.triangle"), QStringLiteral("Slow link"), ThemeColor::warn,
                PillBacking::fill, 0.14};
    case K::stalled:
        return {QStringLiteral("pause.circle"), QStringLiteral("Stalled"), ThemeColor::warn,
                PillBacking::fill, 0.14};
    case K::reconnecting:
        return {QStringLiteral("arrow.triangle.2.circlepath"),
                QStringLiteral("Retry %1").arg(state.attempt()), ThemeColor::warn, PillBacking::dashedOutline,
                0};
    case K::failed:
        return {QStringLiteral("xmark.octagon"), QStringLiteral("Failed"), ThemeColor::error,
                PillBacking::solidOutline, 0};
    case K::stopped:
        return {QStringLiteral("circle"), QStringLiteral("Stopped"), ThemeColor::secondary, PillBacking::fill,
                0.12};
    }
    return {};
}

namespace {
constexpr int symbolSize = 12;
}

StatePill::StatePill(OutputState state, Health health, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), health_(health) {
    setFont(Theme::font(ThemeFont::captionStrong));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fade_.setDuration(250);
    fade_.setEasingCurve(QEasingCurve::InOutQuad);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    // Each tick stores the opacity for paintEvent to apply. It starts at 1, so a new pill is fully
    // visible before any fade has run.
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    rebuild();
}

void StatePill::setState(OutputState state, Health health) {
    health_ = health;
    // Health is stored before this test, so a change of health alone is kept but causes no
    // rebuild, fade or repaint.
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    rebuild();
    // Under reduced motion the new look simply appears. Otherwise start() runs the fade from 0 to
    // 1; a fade that is already running carries on without restarting.
    if (!Theme::reduceMotion()) {
        fade_.start();
    }
}

// Keeps one rule: dot_ is non-null exactly while the state is live. Call it after state_ has
// changed, because the kind test and sizeHint both read that member.
void StatePill::rebuild() {
    StatePillLook look = statePillLook(state_);
    setAccessibleName(QString::fromStdString(state_.label()));
    bool live = state_.kind() == OutputState::Kind::live;
    if (live && !dot_) {
        dot_ = new LiveDot(ThemeColor::onLive, 6, false, this);
    } else if (!live && dot_) {
        delete dot_;
        dot_ = nullptr;
    }
    if (dot_) {
        QSize hint = dot_->sizeHint();
        // Centres the dot's widget on the 6-point slot that starts at the left padding. A hint 10
        // wide begins 2 points further left, so its middle stays in place. The height comes from
        // sizeHint because the pill itself is resized only further down.
        dot_->setGeometry(static_cast<int>(Theme::space().s) - (hint.width() - 6) / 2,
                          (sizeHint().height() - hint.height()) / 2, hint.width(), hint.height());
        // A child added to a parent that is already visible stays hidden until it is shown.
        dot_->show();
    }
    updateGeometry();
    adjustSize();
    update();
}

QSize StatePill::sizeHint() const {
    StatePillLook look = statePillLook(state_);
    QFontMetrics metrics(font());
    bool live = state_.kind() == OutputState::Kind::live;
    // The live dot gets one extra point of spacing, which paintEvent adds as well.
    double spacing = Theme::space().xs + (live ? 1 : 0);
    int lead = live ? 6 : symbolSize;
    int width =
        static_cast<int>(2 * Theme::space().s + lead + spacing) + metrics.horizontalAdvance(look.text);
    if (live) {
        // The metrics come from the plain font, but paintEvent spaces live letters by 0.6. For the
        // four letters of "LIVE" that is 2.4, truncated to 2.
        width += static_cast<int>(0.6 * look.text.size());
    }
    int height = std::max(metrics.height(), symbolSize) + 6;
    return {width, height};
}

void StatePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    StatePillLook look = statePillLook(state_);
    bool live = state_.kind() == OutputState::Kind::live;
    QColor tint = Theme::color(look.tint);
    // A one-point pen straddles its path, so the half-point inset keeps the whole outline within
    // the widget.
    QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    double r = capsule.height() / 2;
    switch (look.backing) {
    case PillBacking::fill:
        painter.setPen(Qt::NoPen);
        // Live takes its own fill colour at full strength and leaves fillOpacity unread; its tint
        // is used for the text.
        painter.setBrush(live ? Theme::color(ThemeColor::liveFill) : withOpacity(tint, look.fillOpacity));
        painter.drawRoundedRect(capsule, r, r);
        break;
    case PillBacking::dashedOutline: {
        QPen pen(withOpacity(tint, 0.8), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths are multiples of the pen width, here 1, giving 3 points drawn and 2 blank.
        // The flat cap keeps the dashes from growing into the gaps.
        pen.setDashPattern({3, 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule, r, r);
        break;
    }
    case PillBacking::solidOutline:
        painter.setPen(QPen(tint, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule, r, r);
        break;
    }
    double x = Theme::space().s;
    if (live) {
        // Steps over the child dot using the same 6, xs and 1 that sizeHint counted.
        x += 6 + Theme::space().xs + 1;
    } else {
        QPixmap symbol = Icons::pixmap(look.symbol, tint, symbolSize, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - symbolSize) / 2.0), symbol);
        x += symbolSize + Theme::space().xs;
    }
    QFont font = this->font();
    if (live) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    }
    painter.setFont(font);
    painter.setPen(tint);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, look.text);
}

} // namespace divezuz::kit
