#pragma once
/// The selected layer's frame in the main window: "Layer" with "Done" (Escape), over the transform
/// inspector.

#include "app/window/ViewSlots.h"

#include <QWidget>

namespace divezuz::kit {
class RowActionButton;
}

namespace divezuz::window {

class LayerInspectorPanel : public QWidget {
    Q_OBJECT
public:
    LayerInspectorPanel(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent = nullptr);

    kit::RowActionButton* doneButton() const { return done_; }
    /// The inspector the slot was filled with; null until one is registered.
    QWidget* inspector() const { return inspector_; }

private:
    kit::RowActionButton* done_;
    QWidget* inspector_;
};

} // namespace divezuz::window
