#pragma once
/// The streaming platforms the studio knows; each has a fixed catalogue entry (PlatformSpec).

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

struct PlatformSpec;

enum class Platform { youtube, youtubeVertical, twitch, kick, tiktok, instagram, facebook, custom };

inline constexpr std::array<Platform, 8> allPlatforms = {
    Platform::youtube, Platform::youtubeVertical, Platform::twitch,   Platform::kick,
    Platform::tiktok,  Platform::instagram,       Platform::facebook, Platform::custom};

/// The raw value, which is also the platform's id and its JSON form.
std::string_view toString(Platform platform);
std::optional<Platform> platformFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<Platform> fromString(std::string_view text, Platform*) {
    return platformFromString(text);
}

/// The catalogue entry of the platform.
const PlatformSpec& spec(Platform platform);
std::string_view displayName(Platform platform);

} // namespace divezuz
