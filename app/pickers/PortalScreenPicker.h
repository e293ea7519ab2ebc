#pragma once
/// The desktop's own picker, for Wayland sessions: the studio asks the desktop portal for a screen
/// sharing session and the desktop draws the dialog. The chosen stream becomes the capture target.

#include "app/pickers/ScreenPickerBackend.h"

#include "platform/screencast/ScreenCaptureTarget.h"
#include "platform/screencast/ScreenCastPortal.h"

#include <optional>
#include <string>

namespace divezuz::pickers {

class PortalScreenPicker final : public ScreenPickerBackend {
public:
    /// `busAddress` none: the session bus.
    explicit PortalScreenPicker(std::optional<std::string> busAddress = std::nullopt);

    /// Returns no dialog: the desktop shows its own. Each controller has at most one choice pending;
    /// it ends with the controller or when the studio quits, which closes the desktop's dialog.
    QDialog* open(ScreenPickerController& controller, QWidget* parent) override;

    /// The portal's window identifier of `window` ("x11:<hex id>" under X11, empty otherwise).
    static std::string parentWindowOf(QWidget* window);

private:
    std::optional<std::string> busAddress_;
};

/// The target a stream of the desktop's sharing session is captured as: a monitor (or a virtual one)
/// as a display, a window as a window.
ScreenCaptureTarget sharedTarget(std::shared_ptr<ScreenCastSession> session);

} // namespace divezuz::pickers
