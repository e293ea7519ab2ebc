/*
 * Asks the registered slots for their views and adds those that exist to a layout, so a layout can
 * be built even when some slots have no view. A missing view may still hold its stretch, and a
 * missing sidebar gets a plain panel in its place.
 */
#include "app/window/LayoutPieces.h"

#include "app/kit/Theme.h"
#include "app/window/PanelRegion.h"

#include <QBoxLayout>

namespace divezuz::window {

using kit::ThemeColor;

void addSlotView(QBoxLayout* box, QWidget* view, int stretch) {
    if (view) {
        box->addWidget(view, stretch);
    } else if (stretch > 0) {
        box->addStretch(stretch);
    }
}

void addGoingLivePieces(QBoxLayout* column, const SlotContext& context, const ViewSlots& viewSlots,
                        QWidget* parent) {
    SlotArgs list;
    list.compact = false;
    // With no destination list the stretch of 1 stays, so the pieces below keep to the bottom of
    // the column.
    addSlotView(column, viewSlots.make(ViewSlot::destinationList, context, list, parent), 1);
    addSlotView(column, viewSlots.make(ViewSlot::noticeLine, context, {}, parent));
    addSlotView(column, viewSlots.make(ViewSlot::recordToggle, context, {}, parent));
    SlotArgs button;
    button.wide = true;
    addSlotView(column, viewSlots.make(ViewSlot::goLiveButton, context, button, parent));
}

QWidget* makeSidebar(const SlotContext& context, const ViewSlots& viewSlots, ViewSlot part, QWidget* parent) {
    if (QWidget* sidebar = viewSlots.make(part, context, {}, parent)) {
        return sidebar;
    }
    auto* blank = new PanelRegion(ThemeColor::panel, PanelRegion::Rule::none, parent);
    // The blank carries this name whichever part was asked for.
    blank->setObjectName(QStringLiteral("sidebar"));
    return blank;
}

} // namespace divezuz::window
