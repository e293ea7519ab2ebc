/*
 * Holds one factory per slot, in an array indexed by the enum value, and a list of sheets told
 * apart by name.
 */
#include "app/window/ViewSlots.h"

namespace divezuz::window {

void ViewSlots::provide(ViewSlot slot, SlotFactory factory) {
    factories_[static_cast<std::size_t>(slot)] = std::move(factory);
}

bool ViewSlots::has(ViewSlot slot) const {
    return static_cast<bool>(factories_[static_cast<std::size_t>(slot)]);
}

QWidget* ViewSlots::make(ViewSlot slot, const SlotContext& context, const SlotArgs& args,
                         QWidget* parent) const {
    const SlotFactory& factory = factories_[static_cast<std::size_t>(slot)];
    // Calling an empty std::function would throw, so an unfilled slot gives null instead.
    return factory ? factory(context, args, parent) : nullptr;
}

void ViewSlots::presentSheet(SheetSpec sheet) {
    for (SheetSpec& existing : sheets_) {
        if (existing.name == sheet.name) {
            // Replacing in place keeps the sheet's position in sheets().
            existing = std::move(sheet);
            return;
        }
    }
    sheets_.push_back(std::move(sheet));
}

} // namespace divezuz::window
