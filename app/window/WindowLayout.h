#pragma once
/// What the main view reads of whichever of the three layouts it shows, and what they share: the
/// pieces every layout places and its background. A layout owns no data: it measures the space it is
/// given and places the shared pieces.

#include "app/kit/Theme.h"
#include "app/window/ViewSlots.h"

#include <QWidget>

namespace divezuz::window {

class MixerSlot;
class OnAirBadge;
class OrientationChooser;
class StageCaption;
class StageView;

class WindowLayout : public QWidget {
    Q_OBJECT
public:
    StageView* stage() const { return stage_; }
    StageCaption* caption() const { return caption_; }
    OnAirBadge* badge() const { return badge_; }
    /// The orientation chooser (the rail's sits in its Platforms panel).
    OrientationChooser* chooser() const { return chooser_; }
    /// The selection-or-mixer slot; the rail has none.
    MixerSlot* mixerSlot() const { return mixer_; }

protected:
    /// `background` fills whatever the pieces leave free.
    WindowLayout(const SlotContext& context, kit::ThemeColor background, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// Measures the space and places the pieces, on every resize and model change that moves them.
    virtual void place() = 0;

    SlotContext context_;
    StageView* stage_ = nullptr;
    StageCaption* caption_ = nullptr;
    OnAirBadge* badge_ = nullptr;
    OrientationChooser* chooser_ = nullptr;
    MixerSlot* mixer_ = nullptr;

private:
    kit::ThemeColor background_;
};

} // namespace divezuz::window
