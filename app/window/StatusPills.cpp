#include "app/window/StatusPills.h"

#include "app/kit/Icons.h"
#include "app/kit/LiveViews.h"
#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

QFont boldLabel() {
    QFont font = Theme::font(ThemeFont::label);
    font.setBold(true);
    return font;
}

void strokeCapsule(QPainter& painter, QRectF rect, const QColor& color, double width) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    QRectF inside = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(inside, inside.height() / 2, inside.height() / 2);
}

} // namespace

QString recordingTimerText(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

RecPill::RecPill(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void RecPill::setState(QDateTime since, bool paused) {
    since_ = std::move(since);
    paused_ = paused;
    setAccessibleName(paused ? QStringLiteral("Recording paused") : QStringLiteral("Recording"));
    paused ? tick_.stop() : tick_.start();
    updateGeometry();
    update();
}

QString RecPill::text() const {
    if (paused_) {
        return QStringLiteral("PAUSED");
    }
    return QStringLiteral("REC ") + recordingTimerText(since_.secsTo(QDateTime::currentDateTimeUtc()));
}

QSize RecPill::sizeHint() const {
    QFontMetrics label(boldLabel());
    QFontMetrics stat(Theme::font(ThemeFont::statLarge));
    int width = static_cast<int>(2 * (Theme::space().s + 2)) + 9 + static_cast<int>(Theme::space().xs + 2) +
                label.horizontalAdvance(paused_ ? QStringLiteral("PAUSED") : QStringLiteral("REC"));
    if (!paused_) {
        width += static_cast<int>(Theme::space().xs + 2) + stat.horizontalAdvance(QStringLiteral("0:00:00"));
    }
    return {width, std::max(label.height(), stat.height()) + static_cast<int>(2 * Theme::space().xs)};
}

void RecPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeCapsule(painter, rect(), kit::withOpacity(Theme::color(ThemeColor::live), 0.8), 1);
    double x = Theme::space().s + 2;
    double gap = Theme::space().xs + 2;
    double mid = height() / 2.0;
    if (paused_) {
        painter.drawPixmap(QPointF(x, mid - 5.5),
                           kit::Icons::pixmap(QStringLiteral("pause.fill"), Theme::color(ThemeColor::warn),
                                              11, devicePixelRatioF()));
        x += 11 + gap;
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(ThemeColor::live));
        painter.drawEllipse(QRectF(x, mid - 3.5, 7, 7));
        x += 7 + gap;
    }
    painter.setPen(Theme::color(ThemeColor::text));
    painter.setFont(boldLabel());
    QString word = paused_ ? QStringLiteral("PAUSED") : QStringLiteral("REC");
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    if (!paused_) {
        x += QFontMetrics(boldLabel()).horizontalAdvance(word) + gap;
        painter.setFont(Theme::font(ThemeFont::statLarge));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         recordingTimerText(since_.secsTo(QDateTime::currentDateTimeUtc())));
    }
}

OffAirPill::OffAirPill(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Off air"));
}

QSize OffAirPill::sizeHint() const {
    QFontMetrics label(Theme::font(ThemeFont::label));
    int width = static_cast<int>(2 * (Theme::space().s + 2) + 9 + Theme::space().xs + 2) +
                label.horizontalAdvance(QStringLiteral("Off air"));
    return {width, label.height() + static_cast<int>(2 * Theme::space().xs)};
}

void OffAirPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeCapsule(painter, rect(), Theme::color(ThemeColor::hairline), 1);
    QColor secondary = Theme::color(ThemeColor::secondary);
    double x = Theme::space().s + 2;
    painter.setPen(QPen(secondary, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(x + 0.75, height() / 2.0 - 3.75, 7.5, 7.5));
    x += 9 + Theme::space().xs + 2;
    painter.setPen(secondary);
    painter.setFont(Theme::font(ThemeFont::label));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Off air"));
}

OnAirPills onAirPills(const OnAirState& state) {
    OnAirPills pills;
    pills.live = state.live && state.liveSince.has_value();
    pills.recording = state.recordingSince.has_value();
    pills.offAir = !state.live && !state.recordingSince.has_value();
    return pills;
}

OnAirBadge::OnAirBadge(bool large, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));
    live_ = new kit::LivePill(std::nullopt, false, this);
    rec_ = new RecPill(this);
    offAir_ = new OffAirPill(this);
    row->addWidget(live_);
    row->addWidget(rec_);
    row->addWidget(offAir_);
    row->addStretch();
    if (large) {
        // A larger badge grows to the trailing side: fonts scale, the leading edge stays.
        for (QWidget* pill : std::initializer_list<QWidget*>{live_, rec_, offAir_}) {
            QFont font = pill->font();
            font.setPixelSize(static_cast<int>(Theme::type().label * 1.15));
            pill->setFont(font);
        }
    }
    setState({});
}

void OnAirBadge::setState(const OnAirState& state) {
    shown_ = onAirPills(state);
    live_->setVisible(shown_.live);
    if (shown_.live) {
        live_->setSince(state.liveSince);
    }
    rec_->setVisible(shown_.recording);
    if (shown_.recording) {
        rec_->setState(*state.recordingSince, state.recordingPaused);
    }
    offAir_->setVisible(shown_.offAir);
}

} // namespace divezuz::window
