/*
 * Draws the recording and off-air pills and arranges them in a row with the kit's live pill. The
 * app model is reduced to an OnAirState by stateOf(), onAirPills() decides from it which pills to
 * show, and OnAirBadge::setState() applies that and passes on the start times. A badge with a
 * model repeats this on every session change; one without shows what its owner sets. Each painted
 * pill computes its width in sizeHint() from the same fonts, gaps and markers that paintEvent()
 * uses, so the two must change together.
 */
#include "app/window/StatusPills.h"

#include "app/kit/Icons.h"
#include "app/kit/LiveViews.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

// A QFont is sized in pixels or in points, and pixelSize() is -1 for the latter, so the unit in
// use is the one scaled. Pixel sizes are whole and rounded: 13 at 1.15 is 14.95 and becomes 15.
QFont scaled(QFont font, double scale) {
    if (font.pixelSize() > 0) {
        font.setPixelSize(static_cast<int>(font.pixelSize() * scale + 0.5));
    } else {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

QFont boldLabel(double scale) {
    QFont font = Theme::font(ThemeFont::label);
    font.setBold(true);
    return scaled(font, scale);
}

void strokeCapsule(QPainter& painter, QRectF rect, const QColor& color, double width) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    // Inset by half the pen so the outline stays inside the widget. A rectangle 20 high with a
    // line of 1 leaves 19, and a radius of 9.5 makes the ends half circles.
    QRectF inside = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(inside, inside.height() / 2, inside.height() / 2);
}

} // namespace

// Hours are neither padded nor wrapped into days, so 3725 gives "1:02:05". A negative count, as
// when the clock is set back past the start, reads as "0:00:00".
QString recordingTimerText(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

RecPill::RecPill(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tick_.setInterval(1000);
    // The tick carries no count; it just repaints, and the elapsed time is worked out from the
    // clock each time, so late or missed ticks add no error.
    connect(&tick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// Paused wins over waiting: when both are passed, waiting_ is stored as false, and the painting
// and measuring code relies on that.
void RecPill::setState(QDateTime since, bool paused, bool waiting) {
    since_ = std::move(since);
    paused_ = paused;
    waiting_ = waiting && !paused;
    setAccessibleName(paused     ? QStringLiteral("Recording paused")
                      : waiting_ ? QStringLiteral("Recording, waiting for key frame")
                                 : QStringLiteral("Recording"));
    // Paused and waiting show fixed text, so the timer runs just while the elapsed time is on
    // display.
    paused_ || waiting_ ? tick_.stop() : tick_.start();
    // The width depends on the state, so the layout has to ask for the size again before the
    // repaint is of use.
    updateGeometry();
    update();
}

QString RecPill::waitingText() {
    return QStringLiteral("waiting for key frame");
}

// Gives in one string what paintEvent() draws in separate pieces; keep the two in step.
QString RecPill::text() const {
    if (paused_) {
        return QStringLiteral("PAUSED");
    }
    if (waiting_) {
        return QStringLiteral("REC ") + waitingText();
    }
    return QStringLiteral("REC ") + recordingTimerText(since_.secsTo(QDateTime::currentDateTimeUtc()));
}

QSize RecPill::sizeHint() const {
    QFontMetricsF label(boldLabel(scale_));
    QFontMetricsF stat(scaled(Theme::font(ThemeFont::statLarge), scale_));
    double gap = (Theme::space().xs + 2) * scale_;
    // The pause symbol is 11 wide and the dot 7, before scaling; paintEvent() repeats both
    // numbers.
    double marker = (paused_ ? 11 : 7) * scale_;
    double width = 2 * (Theme::space().s + 2) * scale_ + marker + gap +
                   label.horizontalAdvance(paused_ ? QStringLiteral("PAUSED") : QStringLiteral("REC"));
    if (waiting_) {
        width +=
            gap +
            QFontMetricsF(scaled(Theme::font(ThemeFont::label), scale_)).horizontalAdvance(waitingText());
    } else if (!paused_) {
        // Reserves room for a sample time instead of the current one, so the pill does not change
        // width from second to second.
        width += gap + stat.horizontalAdvance(QStringLiteral("0:00:00"));
    }
    double height = std::max(label.height(), paused_ ? 0.0 : stat.height()) + 2 * Theme::space().xs * scale_;
    // toSize() rounds to the nearest pixel and can round down, so 80.4 would become 80 and clip
    // the text; the extra pixel makes it 81.
    return QSizeF(width, height).toSize() + QSize(1, 1);
}

void RecPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeCapsule(painter, rect(), kit::withOpacity(Theme::color(ThemeColor::live), 0.8), 1);
    double x = (Theme::space().s + 2) * scale_;
    double gap = (Theme::space().xs + 2) * scale_;
    double mid = height() / 2.0;
    if (paused_) {
        double side = 11 * scale_;
        painter.drawPixmap(QPointF(x, mid - side / 2),
                           kit::Icons::pixmap(QStringLiteral("pause.fill"), Theme::color(ThemeColor::warn),
                                              static_cast<int>(side + 0.5), devicePixelRatioF()));
        x += side + gap;
    } else {
        double side = 7 * scale_;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(ThemeColor::live));
        painter.drawEllipse(QRectF(x, mid - side / 2, side, side));
        x += side + gap;
    }
    painter.setPen(onDark_ ? QColor(Qt::white) : Theme::color(ThemeColor::text));
    painter.setFont(boldLabel(scale_));
    QString word = paused_ ? QStringLiteral("PAUSED") : QStringLiteral("REC");
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    if (waiting_) {
        // The second text starts after the bold word, measured in the bold font before the painter
        // switches to the next one.
        x += QFontMetricsF(boldLabel(scale_)).horizontalAdvance(word) + gap;
        painter.setFont(scaled(Theme::font(ThemeFont::label), scale_));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         waitingText());
    } else if (!paused_) {
        x += QFontMetricsF(boldLabel(scale_)).horizontalAdvance(word) + gap;
        painter.setFont(scaled(Theme::font(ThemeFont::statLarge), scale_));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         recordingTimerText(since_.secsTo(QDateTime::currentDateTimeUtc())));
    }
}

OffAirPill::OffAirPill(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Off air"));
}

QSize OffAirPill::sizeHint() const {
    QFontMetricsF label(scaled(Theme::font(ThemeFont::label), scale_));
    // The 9 is the ring's diameter, used again in paintEvent(); the trailing xs + 2 is the gap
    // between ring and text.
    double width = (2 * (Theme::space().s + 2) + 9 + Theme::space().xs + 2) * scale_ +
                   label.horizontalAdvance(QStringLiteral("Off air"));
    return QSizeF(width, label.height() + 2 * Theme::space().xs * scale_).toSize() + QSize(1, 1);
}

void OffAirPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeCapsule(painter, rect(), onDark_ ? QColor(255, 255, 255, 90) : Theme::color(ThemeColor::hairline),
                  1);
    QColor secondary = onDark_ ? QColor(255, 255, 255, 199) : Theme::color(ThemeColor::secondary);
    double x = (Theme::space().s + 2) * scale_;
    double ring = 9 * scale_;
    painter.setPen(QPen(secondary, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The pen of 1.5 reaches 0.75 to either side of its path, so the box is inset by that much. At
    // scale 1 the path is 7.5 wide and the drawn ring 9.
    painter.drawEllipse(QRectF(x + 0.75, height() / 2.0 - ring / 2 + 0.75, ring - 1.5, ring - 1.5));
    x += ring + (Theme::space().xs + 2) * scale_;
    painter.setPen(secondary);
    painter.setFont(scaled(Theme::font(ThemeFont::label), scale_));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Off air"));
}

void OnAirBadge::setOnDark(bool onDark) {
    rec_->setOnDark(onDark);
    offAir_->setOnDark(onDark);
    update();
}

// Live and recording are independent and can both show, while off air needs neither. Live without
// a start time shows no live pill, yet still rules out "Off air", so the row can be empty for that
// state.
OnAirPills onAirPills(const OnAirState& state) {
    OnAirPills pills;
    pills.live = state.live && state.liveSince.has_value();
    pills.recording = state.recordingSince.has_value();
    pills.offAir = !state.live && !state.recordingSince.has_value();
    return pills;
}

OnAirState OnAirBadge::stateOf(const AppModel& model) {
    auto toQt = [](const Date& date) {
        // unixTime() is in seconds and Qt expects milliseconds, so 1.5 becomes 1500; multiplying
        // before the cast keeps the fraction.
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixTime() * 1000), Qt::UTC);
    };
    OnAirState state;
    // A simulated live state from the debug switch counts as live here, just as it does for the
    // stage's border.
    state.live = model.isLive() || model.debugFakeLive();
    if (auto since = model.displayedLiveSince()) {
        state.liveSince = toQt(*since);
    }
    if (const auto& since = model.recordingSince()) {
        state.recordingSince = toQt(*since);
    }
    state.recordingPaused = model.recordingPaused();
    state.recordingWaiting = model.recordingWaitingForVideo();
    return state;
}

OnAirBadge::OnAirBadge(qt::QtAppModel* model, bool large, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));
    double scale = large ? 1.15 : 1.0;
    row->setSpacing(static_cast<int>(Theme::space().s * scale));
    live_ = new kit::LivePill(std::nullopt, false, this);
    rec_ = new RecPill(scale, this);
    offAir_ = new OffAirPill(scale, this);
    if (large) {
        // The live pill is the kit's: its texts and margins grow with the rest of the row.
        for (QLabel* label : live_->findChildren<QLabel*>()) {
            label->setFont(scaled(label->font(), scale));
        }
        if (QLayout* inner = live_->layout()) {
            QMargins margins = inner->contentsMargins();
            inner->setContentsMargins(
                static_cast<int>(margins.left() * scale), static_cast<int>(margins.top() * scale),
                static_cast<int>(margins.right() * scale), static_cast<int>(margins.bottom() * scale));
        }
    }
    // Leading-aligned: a larger badge grows to the trailing side.
    row->addWidget(live_);
    row->addWidget(rec_);
    row->addWidget(offAir_);
    // The stretch takes any spare width, which keeps the fixed-size pills together at the leading
    // edge.
    row->addStretch();
    // An empty state shows "Off air", so a badge without a model is valid before its owner first
    // calls setState().
    setState({});
    if (model_) {
        onModelChange(*model_, this, ModelChange::session, [this] { setState(stateOf(model_->model())); });
        // The subscription above reports later changes, so the current state is read once here.
        setState(stateOf(model_->model()));
    }
}

void OnAirBadge::setState(const OnAirState& state) {
    shown_ = onAirPills(state);
    live_->setVisible(shown_.live);
    if (shown_.live) {
        live_->setSince(state.liveSince);
    }
    rec_->setVisible(shown_.recording);
    if (shown_.recording) {
        // Dereferencing the start time is valid because shown_.recording is true just when
        // recordingSince has a value; keep this call inside the check.
        rec_->setState(*state.recordingSince, state.recordingPaused, state.recordingWaiting);
    }
    offAir_->setVisible(shown_.offAir);
}

} // namespace divezuz::window
