/*
 * Maps encoding values to and from JSON. A single field list per type drives both reading and
 * writing, so the two directions cannot drift apart in their key names. Stored settings are read
 * leniently and then repaired, while concrete profiles are read strictly and fail on a bad field.
 * Track ids are written as an object whose one key names the kind.
 */
#include "VavirAzozuzOda/encoding/EncodingJson.h"

#include "platform/foundation/JsonFields.h"

#include <algorithm>

namespace divezuz {

namespace {
// The same lambda is run by readFields and writeFields. Renaming a key here makes previously
// stored values of that field read as the default.
constexpr auto canvasOutputFields = [](auto& io, auto& s) {
    io.field("width", s.width);
    io.field("height", s.height);
    io.field("fps", s.fps);
    io.field("bitrateKbps", s.bitrateKbps);
    // The explicit decoder makes an unknown mode name read as CBR. The strict profile list below
    // passes none for its own rateControl.
    io.field("rateControl", s.rateControl, decodeRateControl);
    io.field("quality", s.quality);
    io.field("keyframeSeconds", s.keyframeSeconds);
    io.field("bFrames", s.bFrames);
};

constexpr auto encodingSettingsFields = [](auto& io, auto& s) {
    // Both canvases go through the full canvas decoder, so its repair of sizes and rates below 1
    // also covers nested records.
    io.field("landscape", s.landscape, decodeCanvasOutputSettings);
    io.field("vertical", s.vertical, decodeCanvasOutputSettings);
    io.field("policy", s.policy);
    io.field("audioKbps", s.audioKbps);
};

constexpr auto encodingProfileFields = [](auto& io, auto& p) {
    io.field("id", p.id);
    io.field("canvas", p.canvas);
    io.field("codec", p.codec);
    io.field("width", p.width);
    io.field("height", p.height);
    io.field("fps", p.fps);
    io.field("bitrateKbps", p.bitrateKbps);
    io.field("keyframeSeconds", p.keyframeSeconds);
    io.field("rateControl", p.rateControl);
    io.field("quality", p.quality);
    io.field("bFrames", p.bFrames);
};

constexpr auto audioTrackProfileFields = [](auto& io, auto& p) {
    io.field("id", p.id);
    io.field("sampleRate", p.sampleRate);
    io.field("channels", p.channels);
    io.field("bitrateKbps", p.bitrateKbps);
    io.field("mixTrack", p.mixTrack);
};

constexpr std::string_view videoKey = "video";
constexpr std::string_view audioKey = "audio";
// Key of the id inside the case object; toJson and decodeTrackID must agree on it.
constexpr std::string_view payloadKey = "_0";
} // namespace

std::expected<RateControl, JsonError> decodeRateControl(const Json& value) {
    return json::decodeEnumOr(value, RateControl::cbr);
}

std::expected<CanvasOutputSettings, JsonError> decodeCanvasOutputSettings(const Json& value) {
    // Missing fields take the landscape defaults whichever canvas the record describes.
    auto s = json::readFields(value, canvasOutputFields, json::Reading::lenient,
                              CanvasOutputSettings::landscapeDefault);
    // Reading fails here before any repair, so the checks below work on a filled record.
    if (!s) return s;
    // A size or rate below 1 would divide by zero in frame routing and pool sizing.
    const CanvasOutputSettings& d = CanvasOutputSettings::landscapeDefault;
    // Each value is repaired on its own: a width of 0 with a height of 720 takes the default width
    // and keeps 720.
    if (s->width < 1) s->width = d.width;
    if (s->height < 1) s->height = d.height;
    if (s->fps < 1) s->fps = d.fps;
    return s;
}
Json toJson(const CanvasOutputSettings& settings) {
    return json::writeFields(settings, canvasOutputFields);
}

std::expected<EncodingSettings, JsonError> decodeEncodingSettings(const Json& value) {
    return json::readFields<EncodingSettings>(value, encodingSettingsFields, json::Reading::lenient);
}
Json toJson(const EncodingSettings& settings) {
    return json::writeFields(settings, encodingSettingsFields);
}

std::expected<EncodingProfile, JsonError> decodeEncodingProfile(const Json& value) {
    return json::readFields<EncodingProfile>(value, encodingProfileFields, json::Reading::strict);
}
Json toJson(const EncodingProfile& profile) {
    return json::writeFields(profile, encodingProfileFields);
}

// The fields are filled in directly, without the clamping constructor, so the mix track is clamped
// again here: a stored 9 becomes 6.
std::expected<AudioTrackProfile, JsonError> decodeAudioTrackProfile(const Json& value) {
    auto p = json::readFields<AudioTrackProfile>(value, audioTrackProfileFields, json::Reading::strict);
    if (p) p->mixTrack = std::clamp(p->mixTrack, 1, 6);
    return p;
}
Json toJson(const AudioTrackProfile& profile) {
    return json::writeFields(profile, audioTrackProfileFields);
}

std::expected<TrackID, JsonError> decodeTrackID(const Json& value) {
    // Returning no kind marks a key as not being a case; readCaseObject gets the matching kind for
    // the other two.
    auto found = json::readCaseObject<TrackID::Kind>(value, [](std::string_view key) {
        if (key == videoKey) return std::optional(TrackID::Kind::video);
        if (key == audioKey) return std::optional(TrackID::Kind::audio);
        return std::optional<TrackID::Kind>();
    });
    if (!found) return std::unexpected(std::move(found.error()));
    auto text = json::requireString(*found->members, payloadKey);
    // Wraps the error in the case key, so that a bad id is reported under "video" or "audio".
    if (!text) return std::unexpected(json::nestedError(found->key, std::move(text.error())));
    return TrackID{found->kind, std::move(*text)};
}
Json toJson(const TrackID& track) {
    // Any kind other than video is written as audio. An audio track A1 becomes
    // {"audio":{"_0":"A1"}}, which decodeTrackID reads back.
    const std::string_view key = track.kind == TrackID::Kind::video ? videoKey : audioKey;
    return json::caseObject(key, Json::object({{std::string(payloadKey), track.id}}));
}

} // namespace divezuz
