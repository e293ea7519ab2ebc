#pragma once
/// Asks the desktop's own screen-sharing picker (the ScreenCast portal) for a display or a window and hands
/// back the open session.

#include "platform/screencast/ScreenCastError.h"
#include "platform/screencast/ScreenCastSession.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct ScreenCastOptions {
    std::optional<std::string> busAddress;          ///< none: the session bus
    std::chrono::milliseconds answerTimeout{10000}; ///< bound for every step the user has no part in
    std::string parentWindow; ///< "x11:<hex XID>" or "" (the portal's window identifier)
};

using ScreenCastAnswer = std::expected<std::shared_ptr<ScreenCastSession>, ScreenCastError>;

/// A pick in progress. Dropping it while the desktop's dialog is open closes the portal's request and
/// session (the dialog goes away); once the drop has returned `done` is never called.
class ScreenCastRequest {
public:
    struct Flow;
    explicit ScreenCastRequest(std::shared_ptr<Flow> flow) : flow_(std::move(flow)) {}
    ~ScreenCastRequest();
    ScreenCastRequest(const ScreenCastRequest&) = delete;
    ScreenCastRequest& operator=(const ScreenCastRequest&) = delete;

private:
    std::shared_ptr<Flow> flow_;
};

/// Asks the desktop for a session, lets it show its picker and hands back the open session. `done` is told
/// exactly once, on the portal's own thread and never inside this call, unless the request is dropped first.
/// The picker waits for the user as long as it takes; every other step fails after `answerTimeout`.
std::unique_ptr<ScreenCastRequest> pickScreenContent(ScreenCastOptions options,
                                                     std::function<void(ScreenCastAnswer)> done);

/// Whether the desktop session is a Wayland one (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland), whatever
/// platform Qt's windows use. `variable` reads the environment (null for an unset variable).
bool isWaylandSession(const std::function<const char*(const char*)>& variable);
bool isWaylandSession();

} // namespace divezuz
