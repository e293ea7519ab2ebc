#pragma once
/// The marquee: a status band across the top, the stage, and a lower strip with the compact
/// orientation chooser and destination list beside the mixer.

#include "app/window/ViewSlots.h"
#include "app/window/WindowLayout.h"

namespace divezuz::window {

class MarqueeBand;
class PanelRegion;

class MarqueeLayout : public WindowLayout {
    Q_OBJECT
public:
    MarqueeLayout(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent = nullptr);

    StageView* stage() const override { return stage_; }
    StageCaption* caption() const override { return caption_; }
    OnAirBadge* badge() const override;
    OrientationChooser* chooser() const override { return chooser_; }
    MixerSlot* mixerSlot() const override { return mixer_; }
    MarqueeBand* band() const { return band_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    SlotContext context_;
    MarqueeBand* band_;
    StageView* stage_;
    StageCaption* caption_;
    PanelRegion* lower_;
    QWidget* left_;
    OrientationChooser* chooser_;
    MixerSlot* mixer_;
};

} // namespace divezuz::window
