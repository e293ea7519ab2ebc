#pragma once
/// What the screen picker decides without a window: the source kind of a picked target, the record
/// of each answer, and the texts a failure shows.

#include "VavirAzozuzOda/model/SourceKind.h"
#include "platform/screencast/ScreenCaptureTarget.h"

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::pickers {

/// display → screen, window → window, application → application.
SourceKind sourceKind(ScreenCaptureTarget::Kind kind);

/// What the controller records for each answer it handles.
std::string pickedDelivery(SourceKind kind);
inline constexpr std::string_view cancelledDelivery = "cancelled";
inline constexpr std::string_view failedDelivery = "failed";

/// Why the picker cannot start under Qt's platform `platformName`; none on X11 ("xcb").
std::optional<std::string> pickerUnavailable(std::string_view platformName);
/// What the studio's own picker adds to why it could not start.
inline constexpr std::string_view x11CaptureAdvice = "Display and window capture needs an X11 session";
/// The alert for a picker that failed to start because of `reason`, which says what to do (one
/// closing period, whether or not the reason brings its own).
std::string screenPickerFailed(std::string_view reason);

/// Titles of the picker window and its three lists.
inline constexpr std::string_view screenPickerTitle = "Choose what to capture";
inline constexpr std::string_view displaysTitle = "Displays";
inline constexpr std::string_view windowsTitle = "Windows";
inline constexpr std::string_view applicationsTitle = "Applications";
inline constexpr std::string_view shareTitle = "Capture";
inline constexpr std::string_view nothingOffered = "Nothing to capture.";

} // namespace divezuz::pickers
