#include "VavirAzozuzOda/destinations/OrientationSupport.h"

#include <array>

namespace divezuz {

namespace {
struct Row {
    OrientationFit fit;
    std::string_view raw, label;
};
constexpr std::array<Row, 3> rows = {{
    {OrientationFit::recommended, "recommended", "Recommended"},
    {OrientationFit::supported, "supported", "Supported"},
    {OrientationFit::unsupported, "unsupported", "Not supported"},
}};
} // namespace

std::string_view toString(OrientationFit fit) {
    return rows[static_cast<std::size_t>(fit)].raw;
}

std::optional<OrientationFit> orientationFitFromString(std::string_view text) {
    for (const auto& r : rows)
        if (r.raw == text) return r.fit;
    return std::nullopt;
}

std::string_view label(OrientationFit fit) {
    return rows[static_cast<std::size_t>(fit)].label;
}

} // namespace divezuz
