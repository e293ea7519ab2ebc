/*
 * Keeps the raw and the display name of each mode in one table that serves both directions of the
 * conversion.
 */
#include "VavirAzozuzOda/encoding/RateControl.h"

namespace divezuz {

namespace {
struct Row {
    RateControl rateControl;
    std::string_view raw, displayName;
};
// The rows must follow the order of the enum, because row() uses the enum value as its index.
constexpr std::array<Row, 3> rateControlRows = {{
    {RateControl::cbr, "cbr", "CBR (constant bitrate)"},
    {RateControl::vbr, "vbr", "VBR (average bitrate)"},
    {RateControl::quality, "quality", "Quality (CRF-like)"},
}};
const Row& row(RateControl rc) {
    return rateControlRows[static_cast<std::size_t>(rc)];
}
} // namespace

std::string_view toString(RateControl rateControl) {
    return row(rateControl).raw;
}
std::string_view displayName(RateControl rateControl) {
    return row(rateControl).displayName;
}

std::optional<RateControl> rateControlFromString(std::string_view text) {
    // Only the raw name is compared, case included; a display name gives none.
    for (const auto& r : rateControlRows)
        if (r.raw == text) return r.rateControl;
    return std::nullopt;
}

} // namespace divezuz
