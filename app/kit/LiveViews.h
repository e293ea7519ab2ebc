#pragma once
/// What says the program is on air: the pulse ring, the live dot and the live pill.

#include "app/kit/Theme.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace divezuz::kit {

/// "4:07" below an hour, "1:04:07" from an hour on; negative spans read 0:00.
QString liveTimerText(qint64 seconds);

/// An expanding, fading ring that never takes a click: the pointer reaches whatever lies beneath.
class PulseRing : public QWidget {
    Q_OBJECT
public:
    explicit PulseRing(KitColor color, QWidget* parent = nullptr);

    /// Recolours the running ring without restarting it.
    void setColor(KitColor color);
    QColor color() const { return color_.resolve(); }

    /// 0 … 1 through one 1.6 s cycle (eased out).
    double phase() const { return phase_; }
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation animation_;
    KitColor color_;
    double phase_ = 0;
};

/// A coloured dot, with a pulse ring behind it unless the desktop asks for still pictures.
class LiveDot : public QWidget {
    Q_OBJECT
public:
    LiveDot(KitColor color, double size, bool pulse, QWidget* parent = nullptr);

    void setColor(KitColor color);
    void setPulse(bool pulse);
    /// Rebuilds or drops the ring after the desktop's animation setting changed.
    void refreshMotion();

    PulseRing* ring() const { return ring_; }
    double dotSize() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KitColor color_;
    double size_;
    bool pulse_;
    PulseRing* ring_ = nullptr;
};

/// "LIVE" with a pulsing dot and, unless compact or without a start, the time on air.
class LivePill : public QWidget {
    Q_OBJECT
public:
    explicit LivePill(std::optional<QDateTime> since = std::nullopt, bool compact = false,
                      QWidget* parent = nullptr);

    void setSince(std::optional<QDateTime> since);
    void setCompact(bool compact);

    /// What the timer shows now; empty when it is hidden.
    QString timerText() const;
    LiveDot* dot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::optional<QDateTime> since_;
    bool compact_;
    LiveDot* dot_;
    QLabel* word_;
    QLabel* timer_;
    QTimer tick_;
};

} // namespace divezuz::kit
