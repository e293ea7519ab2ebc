#pragma once
/// The board: the stage over a caption strip and the mixer panel (or, for a portrait canvas with room,
/// the stage beside a column of caption and mixer), and a right column with the status pills, the
/// orientation chooser, the destinations and the go-live controls.

#include "app/window/WindowLayout.h"

namespace divezuz::window {

class PanelRegion;

class BoardLayout : public WindowLayout {
    Q_OBJECT
public:
    BoardLayout(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent = nullptr);

    /// The arrangement of the last layout pass.
    bool isSideBySide() const { return sideBySide_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place() override;

    PanelRegion* lower_;
    PanelRegion* side_;
    PanelRegion* right_;
    bool sideBySide_ = false;
};

} // namespace divezuz::window
