#pragma once
/// The shared pieces the layouts place from their slots: the going-live column and the sidebar.

#include "app/window/ViewSlots.h"

class QBoxLayout;
class QWidget;

namespace divezuz::window {

/// Adds `view` to `box` when there is one; a missing view with a stretch leaves the stretch.
void addSlotView(QBoxLayout* box, QWidget* view, int stretch = 0);
/// The going-live column of the board's right column and the rail's Platforms panel: the destination
/// list taking the remaining height, the notice line, the record toggle and the wide go-live button,
/// each as registered; a slot nobody fills is left out.
void addGoingLivePieces(QBoxLayout* column, const SlotContext& context, const ViewSlots& viewSlots,
                        QWidget* parent);
/// `part`: `sidebar`, `sidebarScenes` or `sidebarSources`; a blank panel when nothing fills it.
QWidget* makeSidebar(const SlotContext& context, const ViewSlots& viewSlots, ViewSlot part, QWidget* parent);

} // namespace divezuz::window
