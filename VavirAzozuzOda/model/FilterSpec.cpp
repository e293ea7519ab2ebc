/*
 * Reads settings by one order: the stored value first, then the default of the kind, then a fixed
 * fallback. Nothing is written back, so absent keys stay absent.
 */
#include "VavirAzozuzOda/model/FilterSpec.h"

#include <cmath>

namespace divezuz {

FilterSpec::FilterSpec(FilterKind kind, std::optional<std::string> name, Uuid id)
    : id(id), kind(kind), name(name ? std::move(*name) : std::string(displayName(kind))) {}

double FilterSpec::value(std::string_view key) const {
    if (auto it = params.find(key); it != params.end()) return it->second;
    if (const auto* parameter = findParameter(kind, key)) return parameter->defaultValue;
    return 0;
}

// Non-finite values are caught before clamping, since infinity would otherwise become a bound and
// not-a-number would pass through. Keys the kind does not define are returned unclamped, or as 0
// if not finite.
double FilterSpec::clampedValue(std::string_view key) const {
    double v = value(key);
    const auto* parameter = findParameter(kind, key);
    if (!std::isfinite(v)) return parameter ? parameter->defaultValue : 0;
    return parameter ? parameter->clamp(v) : v;
}

std::string FilterSpec::option(std::string_view key) const {
    if (auto it = options.find(key); it != options.end()) return it->second;
    if (const auto* opt = findOption(kind, key)) return std::string(opt->defaultValue);
    return {};
}

std::string FilterSpec::color(std::string_view key) const {
    if (auto it = colors.find(key); it != colors.end()) return it->second;
    if (const auto* parameter = findColorParameter(kind, key)) return std::string(parameter->defaultHex);
    return "#FFFFFF";
}

} // namespace divezuz
