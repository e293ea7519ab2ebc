#pragma once
/// What the screen picker decides without a window: the source kind of a picked target, the record
/// of each answer, and the texts a failure shows.

#include "VavirAzozuzOda/model/SourceKind.h"
#include "platform/x11/ScreenCaptureTarget.h"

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
/// The alert for a picker that failed to start because of `reason` (its closing period is dropped).
std::string screenPickerFailed(std::string_view reason);

/// Titles of the picker window and its three lists.
inline constexpr std::string_view screenPickerTitle = "Choose what to capture";
inline constexpr std::string_view displaysTitle = "Displays";
inline constexpr std::string_view windowsTitle = "Windows";
inline constexpr std::string_view applicationsTitle = "Applications";
inline constexpr std::string_view shareTitle = "Capture";
inline constexpr std::string_view nothingOffered = "Nothing to capture.";

} // namespace divezuz::pickers
