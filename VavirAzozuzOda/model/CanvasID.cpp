/*
 * Names the two canvases for storage and display and swaps one for the other. Apart from parsing,
 * each function tests only for landscape and treats anything else as vertical, so a third canvas
 * would need changes throughout.
 */
#include "VavirAzozuzOda/model/CanvasID.h"

namespace divezuz {

std::string_view toString(CanvasID canvas) { return canvas == CanvasID::landscape ? "landscape" : "vertical"; }

// Matches exactly, including case: "Landscape" gives no canvas.
std::optional<CanvasID> canvasIDFromString(std::string_view text) {
    if (text == "landscape") return CanvasID::landscape;
    if (text == "vertical") return CanvasID::vertical;
    return std::nullopt;
}

std::string_view orientationName(CanvasID canvas) {
    return canvas == CanvasID::landscape ? "Landscape" : "Portrait";
}

std::string_view displayName(CanvasID canvas) {
    return canvas == CanvasID::landscape ? "Landscape 16:9" : "Portrait 9:16";
}

std::string_view shortName(CanvasID canvas) { return canvas == CanvasID::landscape ? "16:9" : "9:16"; }

CanvasID other(CanvasID canvas) {
    return canvas == CanvasID::landscape ? CanvasID::vertical : CanvasID::landscape;
}

} // namespace divezuz
