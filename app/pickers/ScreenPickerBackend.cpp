#include "app/pickers/ScreenPickerBackend.h"

#include "app/pickers/PortalScreenPicker.h"
#include "app/pickers/X11ScreenPicker.h"

#include "platform/screencast/ScreenCastPortal.h"

#include <memory>

namespace divezuz::pickers {

ScreenPickerBackend& ScreenPickerBackend::forSession() {
    // Decided by the session, not by the platform Qt draws with: under XWayland the X server holds only
    // the X11 clients, never the desktop or its native windows.
    static const std::unique_ptr<ScreenPickerBackend> backend =
        isWaylandSession() ? std::unique_ptr<ScreenPickerBackend>(std::make_unique<PortalScreenPicker>())
                           : std::make_unique<X11ScreenPicker>();
    return *backend;
}

} // namespace divezuz::pickers
