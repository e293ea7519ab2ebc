#include "VavirAzozuzOda/destinations/OrientationSupport.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<OrientationFit> fitRows[] = {
    {OrientationFit::recommended, "recommended", "Recommended"},
    {OrientationFit::supported, "supported", "Supported"},
    {OrientationFit::unsupported, "unsupported", "Not supported"},
};
} // namespace

std::string_view toString(OrientationFit fit) {
    return enumRow(fitRows, fit).raw;
}
std::optional<OrientationFit> orientationFitFromString(std::string_view text) {
    return enumFromRaw(fitRows, text);
}
std::string_view label(OrientationFit fit) {
    return enumRow(fitRows, fit).displayName;
}

} // namespace divezuz
