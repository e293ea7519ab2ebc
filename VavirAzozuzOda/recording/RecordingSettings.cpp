/*
 * Derives what a recording uses from the stored settings: the split limit, the container actually
 * written, and a hash for use as a key.
 */
#include "VavirAzozuzOda/recording/RecordingSettings.h"

#include "VavirAzozuzOda/model/ModelHash.h"

#include <utility>

namespace divezuz {

std::string_view toString(RecordingMode mode) {
    return mode == RecordingMode::separate ? "separate" : "passthrough";
}

std::optional<RecordingMode> recordingModeFromString(std::string_view text) {
    if (text == "passthrough") return RecordingMode::passthrough;
    if (text == "separate") return RecordingMode::separate;
    return std::nullopt;
}

SplitPolicy RecordingSettings::split() const {
    // Minutes become seconds, so 1.5 gives a split every 90 s, and any megabyte limit is then
    // ignored.
    if (splitMinutes > 0) return SplitPolicy::everySeconds(splitMinutes * 60);
    if (auto bytes = SplitPolicy::byteCount(splitMegabytes * 1'000'000))
        return SplitPolicy::everyBytes(*bytes);
    return SplitPolicy::never();
}

RecordingContainer RecordingSettings::effectiveContainer() const {
    // The codec counts only in separate mode, so ProRes left selected under passthrough does not
    // change the container.
    if (mode == RecordingMode::separate && codec == VideoCodec::prores422) return RecordingContainer::mov;
    return container;
}

} // namespace divezuz

std::size_t
std::hash<divezuz::RecordingSettings>::operator()(const divezuz::RecordingSettings& s) const noexcept {
    // Equality is generated from the members but this list is kept by hand. Add only members that
    // equality compares, or equal settings could hash differently.
    return divezuz::ModelHasher()
        .add(s.filenameTemplate)
        .add(s.container)
        .add(s.canvases)
        .add(s.tracks)
        .add(s.mode)
        .add(s.codec)
        .add(s.rateControl)
        .add(s.quality)
        .add(s.bitrateKbps)
        .add(s.audioKbps)
        .add(s.splitMinutes)
        .add(s.splitMegabytes)
        .add(s.replaySeconds)
        .add(s.replayAutoStart)
        .value();
}
