#include "app/kit/LiveViews.h"

#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace divezuz::kit {

QString liveTimerText(qint64 seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    qint64 h = seconds / 3600;
    qint64 m = (seconds / 60) % 60;
    qint64 s = seconds % 60;
    if (h > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// --- pulse ring

PulseRing::PulseRing(KitColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(1600);
    animation_.setLoopCount(-1);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        phase_ = v.toDouble();
        update();
    });
    animation_.start();
}

void PulseRing::setColor(KitColor color) {
    color_ = color;
    update();
}

void PulseRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    double scale = 0.34 + (1.0 - 0.34) * phase_;
    double opacity = 0.9 * (1.0 - phase_);
    QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPointF centre = bounds.center();
    QRectF ring(0, 0, bounds.width() * scale, bounds.height() * scale);
    ring.moveCenter(centre);
    painter.setPen(QPen(withOpacity(color_.resolve(), opacity), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
}

// --- live dot

LiveDot::LiveDot(KitColor color, double size, bool pulse, QWidget* parent)
    : QWidget(parent), color_(color), size_(size), pulse_(pulse) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The dot is decoration: neither it nor its ring's wider square may swallow a click meant for
    // what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshMotion();
}

QSize LiveDot::sizeHint() const {
    int side = static_cast<int>(2.2 * size_ + 0.5);
    return {side, side};
}

void LiveDot::setColor(KitColor color) {
    color_ = color;
    if (ring_) {
        ring_->setColor(color);
    }
    update();
}

void LiveDot::setPulse(bool pulse) {
    pulse_ = pulse;
    refreshMotion();
}

void LiveDot::refreshMotion() {
    bool wanted = pulse_ && !Theme::reduceMotion();
    if (wanted && !ring_) {
        ring_ = new PulseRing(color_, this);
        ring_->setGeometry(rect());
        ring_->lower();
        ring_->show();
    } else if (!wanted && ring_) {
        delete ring_;
        ring_ = nullptr;
    }
    update();
}

void LiveDot::resizeEvent(QResizeEvent*) {
    if (ring_) {
        ring_->setGeometry(rect());
    }
}

void LiveDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_.resolve());
    QRectF dot(0, 0, size_, size_);
    dot.moveCenter(QRectF(rect()).center());
    painter.drawEllipse(dot);
}

// --- live pill

LivePill::LivePill(std::optional<QDateTime> since, bool compact, QWidget* parent)
    : QWidget(parent), since_(std::move(since)), compact_(compact) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Live"));
    auto* row = new QHBoxLayout(this);
    const SpaceTokens& space = Theme::space();
    row->setContentsMargins(static_cast<int>(space.m), static_cast<int>(space.xs),
                            static_cast<int>(space.s + 2), static_cast<int>(space.xs));
    row->setSpacing(static_cast<int>(space.xs + 2));
    dot_ = new LiveDot(ThemeColor::onLive, 7, true, this);
    word_ = new QLabel(QStringLiteral("LIVE"), this);
    QFont bold = Theme::font(ThemeFont::label);
    bold.setBold(true);
    word_->setFont(bold);
    timer_ = new QLabel(this);
    timer_->setFont(Theme::font(ThemeFont::statLarge));
    for (QLabel* label : {word_, timer_}) {
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(Theme::color(ThemeColor::onLive).name()));
    }
    row->addWidget(dot_);
    row->addWidget(word_);
    row->addWidget(timer_);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &LivePill::refresh);
    refresh();
}

void LivePill::setSince(std::optional<QDateTime> since) {
    since_ = std::move(since);
    refresh();
}

void LivePill::setCompact(bool compact) {
    compact_ = compact;
    refresh();
}

QString LivePill::timerText() const {
    if (!since_ || compact_) {
        return {};
    }
    return liveTimerText(since_->secsTo(QDateTime::currentDateTimeUtc()));
}

void LivePill::refresh() {
    QString text = timerText();
    timer_->setVisible(!text.isEmpty());
    timer_->setText(text);
    if (text.isEmpty()) {
        tick_.stop();
    } else if (!tick_.isActive()) {
        tick_.start();
    }
    adjustSize();
}

void LivePill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::color(ThemeColor::liveFill));
    QRectF capsule = rect();
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

} // namespace divezuz::kit
