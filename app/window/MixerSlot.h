#pragma once
/// The one place a layout gives to audio or to the selected layer: the compact mixer while no layer
/// is selected (or the selection names no layer), the layer inspector while one is.

#include "app/window/ViewSlots.h"

#include <QWidget>

namespace divezuz {
class AppModel;
}

namespace divezuz::window {

class CompactMixer;
class LayerInspectorPanel;

/// Whether the slot shows the mixer: no layer selected, or the selection names no layer.
bool slotShowsMixer(const AppModel& model);

class MixerSlot : public QWidget {
    Q_OBJECT
public:
    MixerSlot(const SlotContext& context, const ViewSlots& viewSlots, int maxRows, bool fill,
              QWidget* parent = nullptr);

    void setRows(int maxRows, bool fill);
    bool showsMixer() const { return showsMixer_; }
    CompactMixer* mixer() const { return mixer_; }
    LayerInspectorPanel* inspector() const { return inspector_; }

signals:
    /// The slot switched between mixer and inspector; the layout sizes its panel again.
    void contentChanged();

private:
    void refresh();

    SlotContext context_;
    CompactMixer* mixer_;
    LayerInspectorPanel* inspector_;
    bool showsMixer_ = true;
};

} // namespace divezuz::window
