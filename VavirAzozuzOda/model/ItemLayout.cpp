/*
 * Maps corner names to and from text and computes picture-in-picture boxes in canvas fractions.
 */
#include "VavirAzozuzOda/model/ItemLayout.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
// Must keep the order of Corner, which indexes these rows.
constexpr EnumRow<ItemLayout::Corner> cornerRows[] = {
    {ItemLayout::Corner::topLeft, "topLeft"},
    {ItemLayout::Corner::topRight, "topRight"},
    {ItemLayout::Corner::bottomLeft, "bottomLeft"},
    {ItemLayout::Corner::bottomRight, "bottomRight"},
};
} // namespace

std::string_view toString(ItemLayout::Corner corner) {
    return enumRow(cornerRows, corner).raw;
}
std::optional<ItemLayout::Corner> itemLayoutCornerFromString(std::string_view text) {
    return enumFromRaw(cornerRows, text);
}

ItemLayout ItemLayout::pip(Corner corner, double size, double aspect, double margin) {
    ItemLayout l;
    l.width = size;
    // Width and height are fractions of different lengths, so the aspect converts between them:
    // size 0.25 on a 16:9 canvas gives height 0.25.
    l.height = size * aspect * 9 / 16;
    bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
    bool top = corner == Corner::topLeft || corner == Corner::topRight;
    l.x = left ? margin : 1 - margin - size;
    // A margin of 0.02 on 1920 by 1080 becomes 0.0356 of the height, 38.4 pixels on both axes.
    l.y = top ? margin * aspect : 1 - margin * aspect - l.height;
    l.cornerRadius = 0.08;
    return l;
}

} // namespace divezuz
