#pragma once
/// The two output canvases: the key of every per-canvas map in the studio.

#include <array>
#include <map>
#include <optional>
#include <string_view>

namespace divezuz {

enum class CanvasID { landscape, vertical };

inline constexpr std::array<CanvasID, 2> allCanvasIDs = {CanvasID::landscape, CanvasID::vertical};

/// A per-canvas map (item layouts, group bounds…); a canvas may have no entry.
template <class T> using CanvasMap = std::map<CanvasID, T>;

std::string_view toString(CanvasID canvas);
std::optional<CanvasID> canvasIDFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<CanvasID> fromString(std::string_view text, CanvasID*) {
    return canvasIDFromString(text);
}

std::string_view orientationName(CanvasID canvas);
std::string_view displayName(CanvasID canvas);
std::string_view shortName(CanvasID canvas);
CanvasID other(CanvasID canvas);

} // namespace divezuz
