/*
 * Converts sources and their video filters to and from JSON through one field list per type,
 * shared by reader and writer. The kind is handled before the name, because the reader derives a
 * default name from it. After a successful read, empty filter lists become absent, so a source
 * stored with an empty list equals one stored with none.
 */
#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/model/ModelJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
/// An empty list is stored as no list, so a document's empty array reads back as absent.
template <class T> void dropEmpty(std::optional<std::vector<T>>& list) {
    if (list && list->empty()) list.reset();
}

constexpr auto filterSpecFields = [](auto& io, auto& f) {
    io.required("kind", f.kind);
    // The reader sets the default first, so the next line replaces it only when the document has a
    // name. The writer is compiled without this assignment, which would otherwise overwrite the
    // real name.
    if constexpr (json::isReader<decltype(io)>) f.name = std::string(displayName(f.kind));
    io.field("name", f.name);
    io.field("id", f.id); // a missing id keeps the fresh one a spec starts with
    io.field("enabled", f.enabled);
    io.field("params", f.params);
    io.field("colors", f.colors);
    io.field("options", f.options);
    io.field("file", f.file, decodeFileRef);
};

constexpr auto sourceFields = [](auto& io, auto& d) {
    io.required("id", d.id);
    io.required("kind", d.kind);
    // The fallback is the stored word, not the display name as for a filter: a nameless screen
    // source becomes "screen", not "Display". The kind must already have been read.
    if constexpr (json::isReader<decltype(io)>) d.name = std::string(toString(d.kind));
    io.field("name", d.name);
    io.field("colorHex", d.colorHex);
    io.field("path", d.path);
    io.field("bookmark", d.bookmark);
    // From here on nothing depends on the kind, so settings that the current kind does not use are
    // still read and written.
    io.field("text", d.text, decodeTextStyle);
    io.field("deviceID", d.deviceID);
    io.field("bundleID", d.bundleID);
    io.field("avSync", d.avSync);
    io.field("stress", d.stress);
    io.field("loop", d.loop);
    io.field("captureAudio", d.captureAudio);
    io.field("gainDB", d.gainDB);
    io.field("muted", d.muted);
    io.field("syncOffsetMs", d.syncOffsetMs);
    io.field("filters", d.filters, decodeFilterSpec);
    io.field("width", d.width);
    io.field("height", d.height);
    io.field("sceneID", d.sceneID);
    io.field("slideshow", d.slideshow, decodeSlideshowSettings);
    io.field("browser", d.browser, decodeBrowserSettings);
    io.field("balance", d.balance);
    io.field("monitoring", d.monitoring, decodeMonitoringMode);
    io.field("tracks", d.tracks, decodeTrackMask);
    io.field("push", d.push, decodePushToSettings);
    io.field("audioFilters", d.audioFilters, decodeAudioFilterSpec);
    io.field("tone", d.tone, decodeToneSettings);
};
} // namespace

std::expected<FilterSpec, JsonError> decodeFilterSpec(const Json& value) {
    return json::readFields<FilterSpec>(value, filterSpecFields, json::Reading::lenient);
}
Json toJson(const FilterSpec& spec) {
    return json::writeFields(spec, filterSpecFields);
}

std::expected<SourceDescriptor, JsonError> decodeSourceDescriptor(const Json& value) {
    auto source = json::readFields<SourceDescriptor>(value, sourceFields, json::Reading::lenient);
    // An expected that holds an error has no source to reach into, so the lists are touched only
    // after success.
    if (source) {
        dropEmpty(source->filters);
        dropEmpty(source->audioFilters);
    }
    return source;
}
Json toJson(const SourceDescriptor& source) {
    return json::writeFields(source, sourceFields);
}

} // namespace divezuz
