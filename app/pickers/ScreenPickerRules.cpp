/*
 * Plain functions without state that map a picked target to its source kind and word the picker's
 * records and failures.
 */
#include "app/pickers/ScreenPickerRules.h"

namespace divezuz::pickers {

SourceKind sourceKind(ScreenCaptureTarget::Kind kind) {
    switch (kind) {
    case ScreenCaptureTarget::Kind::window:
        return SourceKind::window;
    case ScreenCaptureTarget::Kind::application:
        return SourceKind::application;
    case ScreenCaptureTarget::Kind::display:
        break;
    }
    return SourceKind::screen;
}

std::string pickedDelivery(SourceKind kind) {
    return "picked:" + std::string(toString(kind));
}

std::optional<std::string> pickerUnavailable(std::string_view platformName) {
    if (platformName == "xcb") return std::nullopt;
    // A prefix test, so that "wayland-egl" counts as well.
    if (platformName.starts_with("wayland")) return "this is a Wayland session";
    return "no X11 display is in use";
}

std::string screenPickerFailed(std::string_view reason) {
    // Strips trailing periods and spaces in any mix: "no display. ." becomes "no display" before
    // the single period is added.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.remove_suffix(1);
    return "The screen picker couldn't open: " + std::string(reason) + ".";
}

} // namespace divezuz::pickers
