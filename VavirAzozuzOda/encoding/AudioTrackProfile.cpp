/*
 * Clamps the mix track on construction and builds the text that identifies an encode by its
 * settings, so profiles differing only in id share one signature.
 */
#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"

#include <algorithm>
#include <fmt/format.h>

namespace divezuz {

AudioTrackProfile::AudioTrackProfile(std::string id, int sampleRate, int channels, int bitrateKbps,
                                     int mixTrack)
    : id(std::move(id)), sampleRate(sampleRate), channels(channels), bitrateKbps(bitrateKbps),
      mixTrack(std::clamp(mixTrack, 1, 6)) {}

std::string AudioTrackProfile::signature() const {
    return fmt::format("t{}-{}-{}-{}", mixTrack, sampleRate, bitrateKbps, channels);
}

} // namespace divezuz
