#pragma once
/// Fills the sidebar's sheet slots with the pickers: the device picker, the application-audio
/// picker, the browser source sheet, the screen picker (answering a controller of the sidebar's own)
/// and "Choose Again…" (answering the shared controller).

#include "app/pickers/PickerViews.h"
#include "app/sidebar/SidebarHooks.h"

namespace divezuz::pickers {

class ScreenPickerController;

void installPickers(sidebar::SidebarHooks& hooks, PickerViews views = {});

/// The controller that adds the screen sources of `sidebar`, made on first use.
ScreenPickerController& sidebarScreenPicker(sidebar::SidebarView& sidebar);

} // namespace divezuz::pickers
