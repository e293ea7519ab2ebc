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
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz {
class AppModel;
}

namespace divezuz::window {

/// "0:05:12": hours always shown.
QString recordingTimerText(qint64 seconds);

/// "REC" and the time (or "PAUSED" with a pause mark) in a live-coloured outline.
class RecPill : public QWidget {
    Q_OBJECT
public:
    explicit RecPill(double scale = 1.0, QWidget* parent = nullptr);
    /// `waiting`: no video key frame has reached the recorder, so no time is counted yet.
    void setState(QDateTime since, bool paused, bool waiting = false);
    /// Draw for the dark picture of the stage rather than the window's own background.
    void setOnDark(bool onDark) { onDark_ = onDark; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QString waitingText();

    double scale_;
    bool onDark_ = false;
    QDateTime since_;
    bool paused_ = false;
    bool waiting_ = false;
    QTimer tick_;
};

/// A hollow circle and "Off air" in a hairline outline.
class OffAirPill : public QWidget {
    Q_OBJECT
public:
    explicit OffAirPill(double scale = 1.0, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setOnDark(bool onDark) { onDark_ = onDark; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_;
    bool onDark_ = false;
};

struct OnAirState {
    bool live = false; ///< live or fake live
    std::optional<QDateTime> liveSince;
    std::optional<QDateTime> recordingSince;
    bool recordingPaused = false;
    bool recordingWaiting = false;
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
    /// A large badge is 15 % larger and grows to the trailing side. With a model it follows the
    /// model's live and recording state by itself.
    explicit OnAirBadge(qt::QtAppModel* model, bool large = false, QWidget* parent = nullptr);
    void setState(const OnAirState& state);
    /// The state the model is in now.
    static OnAirState stateOf(const AppModel& model);
    OnAirPills shown() const { return shown_; }
    RecPill* recPill() const { return rec_; }
    /// The badge sits on the dark stage (the rail's overlay): texts in white, whatever the appearance.
    void setOnDark(bool onDark);

private:
    qt::QtAppModel* model_;
    kit::LivePill* live_;
    RecPill* rec_;
    OffAirPill* offAir_;
    OnAirPills shown_;
};

} // namespace divezuz::window
