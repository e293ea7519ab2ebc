#include "app/shell/StudioViews.h"

#include "app/window/ViewSlots.h"

namespace divezuz::shell {

void registerStudioViews(window::ViewSlots& /*viewSlots*/) {
    // For example: viewSlots.provide(window::ViewSlot::destinationList, [](const window::SlotContext&
    // context,
    //                                const window::SlotArgs& args, QWidget* parent) { return new … ; });
    // and viewSlots.presentSheet({"audioProperties", request, make, dismissed}).
}

} // namespace divezuz::shell
