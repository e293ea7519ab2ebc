#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace divezuz {

AudioTrackProfile::AudioTrackProfile(std::string id, int sampleRate, int channels, int bitrateKbps,
                                     int mixTrack)
    : id(std::move(id)), sampleRate(sampleRate), channels(channels), bitrateKbps(bitrateKbps),
      mixTrack(std::clamp(mixTrack, 1, 6)) {}

std::string AudioTrackProfile::signature() const {
    return fmt::format("t{}-{}-{}-{}", mixTrack, sampleRate, bitrateKbps, channels);
}

Json AudioTrackProfile::toJson() const {
    return Json{{"id", id},
                {"sampleRate", sampleRate},
                {"channels", channels},
                {"bitrateKbps", bitrateKbps},
                {"mixTrack", mixTrack}};
}

std::expected<AudioTrackProfile, JsonError> AudioTrackProfile::fromJson(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::wrongType("", "an object"));
    auto id = json::requireString(value, "id");
    if (!id) return std::unexpected(id.error());
    int fields[4] = {};
    const char* keys[4] = {"sampleRate", "channels", "bitrateKbps", "mixTrack"};
    for (int i = 0; i < 4; ++i) {
        auto v = json::requireInt(value, keys[i]);
        if (!v) return std::unexpected(v.error());
        if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
            return std::unexpected(json::wrongType(keys[i], "a 32-bit integer"));
        fields[i] = static_cast<int>(*v);
    }
    return AudioTrackProfile(*id, fields[0], fields[1], fields[2], fields[3]);
}

} // namespace divezuz
