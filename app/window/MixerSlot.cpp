/*
 * Holds the mixer and the layer inspector in one stack and shows one of them at a time. Selection
 * and collection changes both lead to refresh(), which asks slotShowsMixer() and acts when the
 * answer differs from showsMixer_.
 */
#include "app/window/MixerSlot.h"

#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/CompactMixer.h"
#include "app/window/LayerInspectorPanel.h"

#include <QBoxLayout>

namespace divezuz::window {

bool slotShowsMixer(const AppModel& model) {
    return !model.item(model.selectedItemID());
}

MixerSlot::MixerSlot(const SlotContext& context, const ViewSlots& viewSlots, int maxRows, bool fill,
                     QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    mixer_ = new CompactMixer(context, viewSlots, maxRows, fill, this);
    inspector_ = new LayerInspectorPanel(context, viewSlots, this);
    stack->addWidget(mixer_);
    stack->addWidget(inspector_);
    connect(&context_.model, &qt::QtAppModel::selectionChanged, this, &MixerSlot::refresh);
    connect(&context_.model, &qt::QtAppModel::collectionChanged, this, &MixerSlot::refresh);
    // Starts with the opposite of the right answer so that the first refresh() passes its early
    // return and sets both visibilities.
    showsMixer_ = !slotShowsMixer(context_.model.model());
    refresh();
}

void MixerSlot::setRows(int maxRows, bool fill) {
    mixer_->setRows(maxRows, fill);
}

void MixerSlot::refresh() {
    bool mixer = slotShowsMixer(context_.model.model());
    if (mixer == showsMixer_) {
        return;
    }
    showsMixer_ = mixer;
    mixer_->setVisible(mixer);
    inspector_->setVisible(!mixer);
    // Sent after both visibilities are set, so a listener that measures the slot sees the new
    // content.
    emit contentChanged();
}

} // namespace divezuz::window
