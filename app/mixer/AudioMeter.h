#pragma once
/// A source's level meter: draws the model's latest reading for the source and repaints only itself
/// when the meters refresh. A click clears its clip light.

#include "app/kit/Theme.h"

#include "platform/foundation/Uuid.h"

#include <QWidget>

#include <optional>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::mixer {

class AudioMeter : public QWidget {
    Q_OBJECT
public:
    AudioMeter(qt::QtAppModel& model, Uuid source, bool vertical, QWidget* parent = nullptr);

    void setDimmed(bool dimmed);
    bool isDimmed() const { return dimmed_; }
    /// The colour behind the meter: with one, the meter paints its whole rectangle itself, so a refresh
    /// repaints nothing beneath it.
    void setBackdrop(std::optional<kit::KitColor> backdrop);
    const Uuid& source() const { return source_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    qt::QtAppModel& model_;
    Uuid source_;
    bool vertical_;
    bool dimmed_ = false;
    std::optional<kit::KitColor> backdrop_;
};

} // namespace divezuz::mixer
