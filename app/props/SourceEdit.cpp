/*
 * Looks a source up by its id and hands each edit to the model as a changed copy, so an edit that
 * ends where it began never reaches the model.
 */
#include "app/props/SourceEdit.h"

#include "app/model/AppModel.h"

namespace divezuz::props {

const SourceDescriptor* storedSource(const AppModel& model, const Uuid& source) {
    return model.collection().source(source);
}

void editSource(AppModel& model, const Uuid& source, const std::function<void(SourceDescriptor&)>& change) {
    const SourceDescriptor* stored = storedSource(model, source);
    if (!stored) return;
    SourceDescriptor copy = *stored;
    change(copy);
    if (copy == *stored) return;
    model.updateSource(copy, changeSourceLabel);
}

} // namespace divezuz::props
