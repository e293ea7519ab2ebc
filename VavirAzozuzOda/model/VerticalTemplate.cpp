#include "VavirAzozuzOda/model/VerticalTemplate.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<VerticalTemplate> templateRows[] = {
    {VerticalTemplate::centerCrop, "centerCrop", "Centre crop"},
    {VerticalTemplate::fitWithBars, "fitWithBars", "Fit (bars)"},
    {VerticalTemplate::topHalf, "topHalf", "Top half"},
    {VerticalTemplate::bottomHalf, "bottomHalf", "Bottom half"},
    {VerticalTemplate::pipBottomRight, "pipBottomRight", "Picture-in-picture"},
};
} // namespace

std::string_view toString(VerticalTemplate tmpl) {
    return enumRow(templateRows, tmpl).raw;
}
std::optional<VerticalTemplate> verticalTemplateFromString(std::string_view text) {
    return enumFromRaw(templateRows, text);
}
std::string_view displayName(VerticalTemplate tmpl) {
    return enumRow(templateRows, tmpl).displayName;
}

ItemLayout layout(VerticalTemplate tmpl) {
    switch (tmpl) {
    case VerticalTemplate::centerCrop:
        return ItemLayout::full();
    case VerticalTemplate::fitWithBars:
        return ItemLayout::fitted();
    case VerticalTemplate::topHalf:
        return ItemLayout::topHalf();
    case VerticalTemplate::bottomHalf:
        return ItemLayout::bottomHalf();
    case VerticalTemplate::pipBottomRight:
        // A 16:9 picture 0.42 of the width on the 9:16 canvas.
        return ItemLayout::pip(ItemLayout::Corner::bottomRight, 0.42, 9.0 / 16, 0.03);
    }
    return ItemLayout::full();
}

} // namespace divezuz
