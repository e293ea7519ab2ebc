#include "VavirAzozuzOda/destinations/OrientationSupport.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<OrientationFit> rows[] = {
    {OrientationFit::recommended, "recommended", "Recommended"},
    {OrientationFit::supported, "supported", "Supported"},
    {OrientationFit::unsupported, "unsupported", "Not supported"},
};
} // namespace

std::string_view toString(OrientationFit fit) {
    return enumRow(rows, fit).raw;
}
std::optional<OrientationFit> orientationFitFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}
std::string_view label(OrientationFit fit) {
    return enumRow(rows, fit).displayName;
}

} // namespace divezuz
