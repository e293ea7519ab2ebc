/*
 * Ties each text alignment to its stored word through one table read in both directions.
 */
#include "VavirAzozuzOda/model/TextStyle.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
// A renamed word would no longer match saved text styles, which would then decode to the left
// fallback.
constexpr EnumRow<TextAlignment> alignmentRows[] = {
    {TextAlignment::left, "left"},
    {TextAlignment::center, "center"},
    {TextAlignment::right, "right"},
};
} // namespace

std::string_view toString(TextAlignment alignment) {
    return enumRow(alignmentRows, alignment).raw;
}
std::optional<TextAlignment> textAlignmentFromString(std::string_view text) {
    return enumFromRaw(alignmentRows, text);
}

} // namespace divezuz
