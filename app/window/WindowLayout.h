#pragma once
/// What the main view reads of whichever of the three layouts it shows. A layout owns no data: it
/// measures the space it is given and places the shared pieces.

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
    using QWidget::QWidget;

    virtual StageView* stage() const = 0;
    virtual StageCaption* caption() const = 0;
    virtual OnAirBadge* badge() const = 0;
    /// The orientation chooser (the rail's sits in its Platforms panel).
    virtual OrientationChooser* chooser() const = 0;
    /// The selection-or-mixer slot; the rail has none.
    virtual MixerSlot* mixerSlot() const { return nullptr; }
};

} // namespace divezuz::window
