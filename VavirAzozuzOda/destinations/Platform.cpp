#include "VavirAzozuzOda/destinations/Platform.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<Platform> rows[] = {
    {Platform::youtube, "youtube"},   {Platform::youtubeVertical, "youtubeVertical"},
    {Platform::twitch, "twitch"},     {Platform::kick, "kick"},
    {Platform::tiktok, "tiktok"},     {Platform::instagram, "instagram"},
    {Platform::facebook, "facebook"}, {Platform::custom, "custom"},
};
} // namespace

std::string_view toString(Platform platform) {
    return enumRow(rows, platform).raw;
}
std::optional<Platform> platformFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}

const PlatformSpec& spec(Platform platform) {
    return PlatformSpec::table().at(platform);
}
std::string_view displayName(Platform platform) {
    return spec(platform).displayName;
}

} // namespace divezuz
