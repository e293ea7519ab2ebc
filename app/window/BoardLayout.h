#pragma once
/// The board: the stage over a caption strip and the mixer panel (or, for a portrait canvas with room,
/// the stage beside a column of caption and mixer), and a right column with the status pills, the
/// orientation chooser, the destinations and the go-live controls.

#include "app/window/ViewSlots.h"
#include "app/window/WindowLayout.h"

namespace divezuz::window {

class PanelRegion;

class BoardLayout : public WindowLayout {
    Q_OBJECT
public:
    BoardLayout(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent = nullptr);

    StageView* stage() const override { return stage_; }
    StageCaption* caption() const override { return caption_; }
    OnAirBadge* badge() const override { return badge_; }
    OrientationChooser* chooser() const override { return chooser_; }
    MixerSlot* mixerSlot() const override { return mixer_; }
    /// The arrangement of the last layout pass.
    bool isSideBySide() const { return sideBySide_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    SlotContext context_;
    StageView* stage_;
    StageCaption* caption_;
    PanelRegion* lower_;
    PanelRegion* side_;
    MixerSlot* mixer_;
    PanelRegion* right_;
    OnAirBadge* badge_;
    OrientationChooser* chooser_;
    bool sideBySide_ = false;
};

} // namespace divezuz::window
