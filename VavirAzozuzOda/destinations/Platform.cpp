#include "VavirAzozuzOda/destinations/Platform.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"

namespace divezuz {

namespace {
constexpr std::array<std::string_view, 8> rawValues = {"youtube", "youtubeVertical", "twitch",   "kick",
                                                       "tiktok",  "instagram",       "facebook", "custom"};
} // namespace

std::string_view toString(Platform platform) {
    return rawValues[static_cast<std::size_t>(platform)];
}

std::optional<Platform> platformFromString(std::string_view text) {
    for (auto p : allPlatforms)
        if (toString(p) == text) return p;
    return std::nullopt;
}

const PlatformSpec& spec(Platform platform) {
    return PlatformSpec::table().at(platform);
}

std::string_view displayName(Platform platform) {
    return spec(platform).displayName;
}

} // namespace divezuz
