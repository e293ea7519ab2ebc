#pragma once
/// How well a platform takes a canvas orientation, and the reason shown to the user.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

/// Ordered: recommended < supported < unsupported.
enum class OrientationFit { recommended, supported, unsupported };

std::string_view toString(OrientationFit fit);
std::optional<OrientationFit> orientationFitFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<OrientationFit> fromString(std::string_view text, OrientationFit*) {
    return orientationFitFromString(text);
}
std::string_view label(OrientationFit fit);

struct OrientationSupport {
    OrientationFit fit = OrientationFit::supported;
    std::string reason;

    static OrientationSupport recommended(std::string reason) {
        return {OrientationFit::recommended, std::move(reason)};
    }
    static OrientationSupport supported(std::string reason) {
        return {OrientationFit::supported, std::move(reason)};
    }
    static OrientationSupport unsupported(std::string reason) {
        return {OrientationFit::unsupported, std::move(reason)};
    }

    bool operator==(const OrientationSupport&) const = default;
};

} // namespace divezuz
