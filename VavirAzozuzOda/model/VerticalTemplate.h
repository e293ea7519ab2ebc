#pragma once
/// The fixed ways of placing a source on the vertical canvas.

#include "VavirAzozuzOda/model/ItemLayout.h"

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class VerticalTemplate { centerCrop, fitWithBars, topHalf, bottomHalf, pipBottomRight };

inline constexpr std::array<VerticalTemplate, 5> allVerticalTemplates = {
    VerticalTemplate::centerCrop, VerticalTemplate::fitWithBars, VerticalTemplate::topHalf,
    VerticalTemplate::bottomHalf, VerticalTemplate::pipBottomRight};

std::string_view toString(VerticalTemplate tmpl);
std::optional<VerticalTemplate> verticalTemplateFromString(std::string_view text);
inline std::optional<VerticalTemplate> fromString(std::string_view text, VerticalTemplate*) {
    return verticalTemplateFromString(text);
}
std::string_view displayName(VerticalTemplate tmpl);
/// The item's layout on the vertical canvas.
ItemLayout layout(VerticalTemplate tmpl);

} // namespace divezuz
