#pragma once
/// The nine grab points of a selected item: four corners, four edge midpoints and the rotation knob.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class TransformHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, rotation };

inline constexpr std::array<TransformHandle, 9> allTransformHandles = {
    TransformHandle::topLeft,    TransformHandle::top,         TransformHandle::topRight,
    TransformHandle::right,      TransformHandle::bottomRight, TransformHandle::bottom,
    TransformHandle::bottomLeft, TransformHandle::left,        TransformHandle::rotation};

/// Every handle that changes the box's size, in the same order as `allTransformHandles`.
inline constexpr std::array<TransformHandle, 8> resizeHandles = {
    TransformHandle::topLeft,    TransformHandle::top,         TransformHandle::topRight,
    TransformHandle::right,      TransformHandle::bottomRight, TransformHandle::bottom,
    TransformHandle::bottomLeft, TransformHandle::left};

std::string_view toString(TransformHandle handle);
std::optional<TransformHandle> transformHandleFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<TransformHandle> fromString(std::string_view text, TransformHandle*) {
    return transformHandleFromString(text);
}

/// −1 for the left side, 1 for the right side, 0 when the handle sits on neither.
int xSign(TransformHandle handle);
/// −1 for the top side, 1 for the bottom side, 0 when the handle sits on neither.
int ySign(TransformHandle handle);
bool isCorner(TransformHandle handle);
bool isEdge(TransformHandle handle);

} // namespace divezuz
