#pragma once
/// An output track's level meter; track 1 carries the clip light. A click clears the clip lights of
/// every track.

#include "app/kit/Theme.h"

#include <QWidget>

#include <optional>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::mixer {

class TrackMeter : public QWidget {
    Q_OBJECT
public:
    /// `track` counts from 1.
    TrackMeter(qt::QtAppModel& model, int track, bool vertical, QWidget* parent = nullptr);

    /// As for source meters: with a backdrop the meter paints its whole rectangle.
    void setBackdrop(std::optional<kit::KitColor> backdrop);
    int track() const { return track_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString help() const;

    qt::QtAppModel& model_;
    int track_;
    bool vertical_;
    std::optional<kit::KitColor> backdrop_;
};

} // namespace divezuz::mixer
