#pragma once
/// The placement of one scene item on one canvas: rectangle, fit, crop, opacity, visibility, corners,
/// rotation and scale.

#include "VavirAzozuzOda/model/BoundsType.h"
#include "VavirAzozuzOda/model/EdgeCrop.h"
#include "VavirAzozuzOda/model/NormRect.h"

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

struct ItemLayout {
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    BoundsType fit = BoundsType::fill;
    EdgeCrop crop;
    double opacity = 1;
    bool visible = true;
    /// Fraction of the shorter side of the drawn rectangle.
    double cornerRadius = 0;
    /// Degrees, clockwise on the canvas about the rectangle's centre.
    double rotation = 0;
    /// Multiplies the cropped source's pixel size; only used when `fit` is `none`.
    double scale = 1;

    static constexpr ItemLayout full() { return {}; }
    static constexpr ItemLayout hidden() {
        ItemLayout l;
        l.visible = false;
        return l;
    }
    static constexpr ItemLayout topHalf() {
        ItemLayout l;
        l.height = 0.5;
        return l;
    }
    static constexpr ItemLayout bottomHalf() {
        ItemLayout l;
        l.y = 0.5;
        l.height = 0.5;
        return l;
    }
    static constexpr ItemLayout fitted() {
        ItemLayout l;
        l.fit = BoundsType::fit;
        return l;
    }
    /// A 16:9 picture-in-picture box `size` of the canvas wide in `corner`. `aspect` is the canvas's
    /// width over its height; `margin` is a fraction of the canvas width, kept equal in pixels on
    /// both axes.
    static ItemLayout pip(Corner corner, double size, double aspect, double margin);

    BoundsType boundsType() const { return fit; }
    void setBoundsType(BoundsType type) { fit = type; }
    NormRect frame() const { return {x, y, width, height}; }

    friend bool operator==(const ItemLayout&, const ItemLayout&) = default;
};

inline constexpr std::array<ItemLayout::Corner, 4> allItemLayoutCorners = {
    ItemLayout::Corner::topLeft, ItemLayout::Corner::topRight, ItemLayout::Corner::bottomLeft,
    ItemLayout::Corner::bottomRight};

std::string_view toString(ItemLayout::Corner corner);
std::optional<ItemLayout::Corner> itemLayoutCornerFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<ItemLayout::Corner> fromString(std::string_view text, ItemLayout::Corner*) {
    return itemLayoutCornerFromString(text);
}

} // namespace divezuz
