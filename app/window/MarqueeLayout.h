#pragma once
/// The marquee: a status band across the top, the stage, and a lower strip with the compact
/// orientation chooser and destination list beside the mixer.

#include "app/window/WindowLayout.h"

namespace divezuz::window {

class MarqueeBand;
class PanelRegion;

class MarqueeLayout : public WindowLayout {
    Q_OBJECT
public:
    MarqueeLayout(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent = nullptr);

    MarqueeBand* band() const { return band_; }

private:
    void place() override;

    MarqueeBand* band_;
    PanelRegion* lower_;
    QWidget* left_;
};

} // namespace divezuz::window
