/*
 * Maps the recording settings and split policy to and from JSON. Settings use one field list for
 * both directions, so a key cannot differ between reading and writing. Enumerations pass through
 * small decoders that choose a fallback for unknown text. Split policies are written by hand,
 * since their value depends on their kind.
 */
#include "VavirAzozuzOda/recording/RecordingJson.h"

#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/model/AudioJson.h"
#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// The quoted keys are the stored format: renaming one makes existing files fall back to that
// member's default.
constexpr auto recordingFields = [](auto& io, auto& s) {
    io.field("filenameTemplate", s.filenameTemplate);
    io.field("container", s.container, decodeRecordingContainer);
    // The whole list or nothing: one unknown canvas makes the stored list unreadable.
    io.field("canvases", s.canvases, json::wholeList<CanvasID>());
    io.field("tracks", s.tracks, decodeTrackMask);
    io.field("mode", s.mode, decodeRecordingMode);
    io.field("codec", s.codec);
    // The rate control reads as it does everywhere: an unknown text is CBR.
    io.field("rateControl", s.rateControl, decodeRateControl);
    io.field("quality", s.quality);
    io.field("bitrateKbps", s.bitrateKbps);
    io.field("audioKbps", s.audioKbps);
    io.field("splitMinutes", s.splitMinutes);
    io.field("splitMegabytes", s.splitMegabytes);
    io.field("replaySeconds", s.replaySeconds);
    io.field("replayAutoStart", s.replayAutoStart);
};
} // namespace

std::expected<RecordingSettings, JsonError> decodeRecordingSettings(const Json& value) {
    auto s = json::readFields<RecordingSettings>(value, recordingFields, json::Reading::lenient);
    // Only an exact match with the old default is replaced, so a template the user edited is kept.
    // The check on `s` comes first because a failed read holds no settings.
    if (s && s->filenameTemplate == RecordingSettings::legacyDefaultTemplate)
        s->filenameTemplate = RecordingSettings::defaultTemplate;
    return s;
}
Json toJson(const RecordingSettings& settings) {
    return json::writeFields(settings, recordingFields);
}

std::expected<RecordingMode, JsonError> decodeRecordingMode(const Json& value) {
    return json::decodeEnumOr(value, RecordingMode::passthrough);
}

std::expected<RecordingContainer, JsonError> decodeRecordingContainer(const Json& value) {
    auto text = json::asString(value);
    // A failed text read is absorbed here instead of being passed on, unlike the recording mode,
    // where it remains an error.
    return text && *text == "mov" ? RecordingContainer::mov : RecordingContainer::mp4;
}

std::expected<SplitPolicy, JsonError> decodeSplitPolicy(const Json& value) {
    const std::string kind = json::readString(value, "kind", "none");
    const double limit = json::readDouble(value, "value", 0);
    // A limit of 0 or less fails this test and, as the kind is not "bytes", ends at `never`.
    if (kind == "seconds" && limit > 0) return SplitPolicy::everySeconds(limit);
    // The byte count conversion can refuse a number; that also ends at `never`.
    if (kind == "bytes")
        if (auto count = SplitPolicy::byteCount(limit)) return SplitPolicy::everyBytes(*count);
    return SplitPolicy::never();
}
Json toJson(const SplitPolicy& policy) {
    switch (policy.kind) {
    case SplitPolicy::Kind::seconds:
        return Json{{"kind", "seconds"}, {"value", policy.seconds}};
    case SplitPolicy::Kind::bytes:
        // Written as a double because the reader takes `value` as one for both kinds; byte counts
        // are exact up to 2^53.
        return Json{{"kind", "bytes"}, {"value", static_cast<double>(policy.bytes)}};
    case SplitPolicy::Kind::none:
        break;
    }
    return Json{{"kind", "none"}};
}

} // namespace divezuz
