/*
 * Maps each bounds type to its raw text and its label through one table, so both conversions to
 * and from text use the same spelling.
 */
#include "VavirAzozuzOda/model/BoundsType.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
// A new bounds type needs a row here, as all three lookups depend on this table.
constexpr EnumRow<BoundsType> rows[] = {
    {BoundsType::stretch, "stretch", "Stretch"},
    {BoundsType::fit, "fit", "Fit"},
    {BoundsType::fill, "fill", "Fill"},
    {BoundsType::none, "none", "None (native)"},
};
} // namespace

std::string_view toString(BoundsType type) {
    return enumRow(rows, type).raw;
}
std::optional<BoundsType> boundsTypeFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}
std::string_view displayName(BoundsType type) {
    return enumRow(rows, type).displayName;
}

} // namespace divezuz
