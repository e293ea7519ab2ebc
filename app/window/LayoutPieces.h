#pragma once
/// The shared pieces every layout places, each from its slot when one is registered, else a plain
/// stand-in: the destination list, the notice line, the record toggle, the go-live button and the
/// sidebar.

#include "app/window/ViewSlots.h"

class QWidget;

namespace divezuz::window {

QWidget* makeDestinationList(const SlotContext& context, const ViewSlots& viewSlots, bool compact,
                             QWidget* parent);
/// Null when nothing fills the slot.
QWidget* makeNoticeLine(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent);
QWidget* makeRecordToggle(const SlotContext& context, const ViewSlots& viewSlots, QWidget* parent);
QWidget* makeGoLiveButton(const SlotContext& context, const ViewSlots& viewSlots, bool wide, QWidget* parent);
/// `part`: `sidebar`, `sidebarScenes` or `sidebarSources`.
QWidget* makeSidebar(const SlotContext& context, const ViewSlots& viewSlots, ViewSlot part, QWidget* parent);

} // namespace divezuz::window
