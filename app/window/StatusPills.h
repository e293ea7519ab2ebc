#pragma once
/// The on-air badge: the live pill while on air (or fake live), the recording pill while recording,
/// "Off air" when neither.

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace divezuz::kit {
class LivePill;
}

namespace divezuz::window {

/// "0:05:12": hours always shown.
QString recordingTimerText(qint64 seconds);

/// "REC" and the time (or "PAUSED" with a pause mark) in a live-coloured outline.
class RecPill : public QWidget {
    Q_OBJECT
public:
    explicit RecPill(double scale = 1.0, QWidget* parent = nullptr);
    void setState(QDateTime since, bool paused);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_;
    QDateTime since_;
    bool paused_ = false;
    QTimer tick_;
};

/// A hollow circle and "Off air" in a hairline outline.
class OffAirPill : public QWidget {
    Q_OBJECT
public:
    explicit OffAirPill(double scale = 1.0, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_;
};

struct OnAirState {
    bool live = false; ///< live or fake live
    std::optional<QDateTime> liveSince;
    std::optional<QDateTime> recordingSince;
    bool recordingPaused = false;
};

/// Which pills show: live (with a start), recording, or off air alone.
struct OnAirPills {
    bool live = false;
    bool recording = false;
    bool offAir = false;
};
OnAirPills onAirPills(const OnAirState& state);

class OnAirBadge : public QWidget {
    Q_OBJECT
public:
    /// A large badge is 15 % larger and grows to the trailing side.
    explicit OnAirBadge(bool large = false, QWidget* parent = nullptr);
    void setState(const OnAirState& state);
    OnAirPills shown() const { return shown_; }
    RecPill* recPill() const { return rec_; }

private:
    kit::LivePill* live_;
    RecPill* rec_;
    OffAirPill* offAir_;
    OnAirPills shown_;
};

} // namespace divezuz::window
