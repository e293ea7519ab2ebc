#include "VavirAzozuzOda/destinations/Platform.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<Platform> platformRows[] = {
    {Platform::youtube, "youtube"},   {Platform::youtubeVertical, "youtubeVertical"},
    {Platform::twitch, "twitch"},     {Platform::kick, "kick"},
    {Platform::tiktok, "tiktok"},     {Platform::instagram, "instagram"},
    {Platform::facebook, "facebook"}, {Platform::custom, "custom"},
};
} // namespace

std::string_view toString(Platform platform) {
    return enumRow(platformRows, platform).raw;
}
std::optional<Platform> platformFromString(std::string_view text) {
    return enumFromRaw(platformRows, text);
}

const PlatformSpec& spec(Platform platform) {
    return PlatformSpec::table().at(platform);
}
std::string_view displayName(Platform platform) {
    return spec(platform).displayName;
}

} // namespace divezuz
