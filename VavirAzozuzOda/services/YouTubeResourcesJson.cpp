/*
 * Converts live broadcasts and live streams between JSON and their structs, and four enums between
 * their values and their JSON strings. Each decoder puts one Reader on one JSON object, fills a
 * fresh struct member by member and lets finish return it only if no read failed. A failure inside
 * a nested object fails its parent too, so one bad member makes the whole resource decode to
 * nullopt. Encoding builds the same member names back up and leaves unset fields to
 * json::setOptional. One table per enum serves both directions, so the two cannot drift apart.
 */
#include "VavirAzozuzOda/services/YouTubeResources.h"

#include "platform/foundation/Json.h"

#include <array>
#include <utility>

namespace divezuz {

namespace {

/// Reads the members of one object; `ok` turns false at the first missing required member or wrong type.
class Reader {
public:
    // A value that is not an object fails from the start, so even a decoder with only optional
    // members, such as health, rejects a string or an array.
    explicit Reader(const Json& obj) : obj_(obj), ok_(obj.is_object()) {}

    // Null is not a string, so "title": null fails just as a missing title does. An empty string
    // passes.
    void required(std::string_view key, std::string& out) {
        const Json* v = json::member(obj_, key);
        if (!v || !v->is_string()) {
            ok_ = false;
            return;
        }
        out = v->get<std::string>();
    }
    // Absent and null both leave `out` as it was. A present value of another type is an error, not
    // an absence: "description": 5 fails the object.
    void optional(std::string_view key, std::optional<std::string>& out) {
        const Json* v = json::member(obj_, key);
        if (!v || v->is_null()) return;
        if (!v->is_string())
            ok_ = false;
        else
            out = v->get<std::string>();
    }
    // There is no coercion: the string "true" or the number 1 fails instead of being read as true.
    void optional(std::string_view key, std::optional<bool>& out) {
        const Json* v = json::member(obj_, key);
        if (!v || v->is_null()) return;
        if (!v->is_boolean())
            ok_ = false;
        else
            out = v->get<bool>();
    }
    // `decode` returns an optional T. A nested object may be left out, but one that is present
    // must decode in full, or the parent fails with it.
    template <typename T, typename Decode>
    void nested(std::string_view key, std::optional<T>& out, Decode decode) {
        const Json* v = json::member(obj_, key);
        if (!v || v->is_null()) return;
        out = decode(*v);
        if (!out) ok_ = false;
    }
    // `out` is a plain T with no unset state, so a missing member counts as a failed decode. Null
    // is passed to `decode`, whose Reader rejects it as a non-object.
    template <typename T, typename Decode> void nestedRequired(std::string_view key, T& out, Decode decode) {
        const Json* v = json::member(obj_, key);
        auto decoded = v ? decode(*v) : std::nullopt;
        if (!decoded) {
            ok_ = false;
            return;
        }
        out = std::move(*decoded);
    }
    bool ok() const { return ok_; }

private:
    // Held by reference, so the JSON must outlive the Reader; the decoders keep both within one
    // call.
    const Json& obj_;
    // Only ever goes from true to false. Reads after a failure still run, so their order does not
    // affect the outcome.
    bool ok_;
};

// The verdict is taken once, here, so every member must be read before this call. A struct that
// was only partly filled is dropped.
template <typename T> std::optional<T> finish(const Reader& r, T value) {
    return r.ok() ? std::optional<T>(std::move(value)) : std::nullopt;
}

// scheduledStartTime stays the text that was received; its format is not checked.
std::optional<LiveBroadcast::Snippet> snippet(const Json& j) {
    LiveBroadcast::Snippet s;
    Reader r(j);
    r.required("title", s.title);
    r.optional("description", s.description);
    r.optional("scheduledStartTime", s.scheduledStartTime);
    r.optional("liveChatId", s.liveChatId);
    return finish(r, s);
}

// Both values stay raw strings and are not looked up in the enum tables, so a status this code has
// no name for is kept instead of failing the broadcast.
std::optional<LiveBroadcast::Status> broadcastStatus(const Json& j) {
    LiveBroadcast::Status s;
    Reader r(j);
    r.optional("lifeCycleStatus", s.lifeCycleStatus);
    r.optional("privacyStatus", s.privacyStatus);
    return finish(r, s);
}

// The field's type picks the overload: the two enable flags must be JSON booleans, the other two
// members strings.
std::optional<LiveBroadcast::ContentDetails> contentDetails(const Json& j) {
    LiveBroadcast::ContentDetails c;
    Reader r(j);
    r.optional("boundStreamId", c.boundStreamId);
    r.optional("enableAutoStart", c.enableAutoStart);
    r.optional("enableAutoStop", c.enableAutoStop);
    r.optional("latencyPreference", c.latencyPreference);
    return finish(r, c);
}

// The stream name is the one member that must be there; each of the four addresses may be missing.
std::optional<LiveStream::IngestionInfo> ingestionInfo(const Json& j) {
    LiveStream::IngestionInfo i;
    Reader r(j);
    r.required("streamName", i.streamName);
    r.optional("ingestionAddress", i.ingestionAddress);
    r.optional("backupIngestionAddress", i.backupIngestionAddress);
    r.optional("rtmpsIngestionAddress", i.rtmpsIngestionAddress);
    r.optional("rtmpsBackupIngestionAddress", i.rtmpsBackupIngestionAddress);
    return finish(r, i);
}

// Failure climbs through here: without a streamName, ingestionInfo gives nullopt, nestedRequired
// marks this object failed, and liveStreamFromJson then fails on its required cdn.
std::optional<LiveStream::CDN> cdn(const Json& j) {
    LiveStream::CDN c;
    Reader r(j);
    r.optional("ingestionType", c.ingestionType);
    r.nestedRequired("ingestionInfo", c.ingestionInfo, ingestionInfo);
    r.optional("resolution", c.resolution);
    r.optional("frameRate", c.frameRate);
    return finish(r, c);
}

// An empty object decodes to a Health without a status, which differs from an absent healthStatus,
// where the parent's field stays unset.
std::optional<LiveStream::Status::Health> health(const Json& j) {
    LiveStream::Status::Health h;
    Reader r(j);
    r.optional("status", h.status);
    return finish(r, h);
}

std::optional<LiveStream::Status> streamStatus(const Json& j) {
    LiveStream::Status s;
    Reader r(j);
    r.optional("streamStatus", s.streamStatus);
    r.nested("healthStatus", s.healthStatus, health);
    return finish(r, s);
}

// Unlike a broadcast's title, a stream's may be missing.
std::optional<LiveStream::Snippet> streamSnippet(const Json& j) {
    LiveStream::Snippet s;
    Reader r(j);
    r.optional("title", s.title);
    return finish(r, s);
}

// The match is exact, including case: "ultraLow" is found, "ultralow" gives nullopt.
template <typename E, std::size_t N>
std::optional<E> lookUp(std::string_view text, const std::array<std::pair<E, std::string_view>, N>& table) {
    for (const auto& [value, raw] : table)
        if (raw == text) return value;
    return std::nullopt;
}

// The view points at a string literal of the table, so it stays valid for the whole run. A value
// without a row gives an empty view, so a new enumerator needs a row in its table.
template <typename E, std::size_t N>
std::string_view rawValue(E value, const std::array<std::pair<E, std::string_view>, N>& table) {
    for (const auto& [v, raw] : table)
        if (v == value) return raw;
    return {};
}

// `public` and `private` are C++ keywords, so the enumerators have longer names than the strings.
// The row count is part of the type: with a count above the rows listed, the array would be padded
// with empty strings, which lookUp would match for empty input.
constexpr std::array<std::pair<BroadcastPrivacy, std::string_view>, 3> privacyNames{
    {{BroadcastPrivacy::publicBroadcast, "public"},
     {BroadcastPrivacy::unlisted, "unlisted"},
     {BroadcastPrivacy::privateBroadcast, "private"}}};
constexpr std::array<std::pair<BroadcastLatency, std::string_view>, 3> latencyNames{
    {{BroadcastLatency::normal, "normal"},
     {BroadcastLatency::low, "low"},
     {BroadcastLatency::ultraLow, "ultraLow"}}};
constexpr std::array<std::pair<BroadcastTransition, std::string_view>, 3> transitionNames{
    {{BroadcastTransition::testing, "testing"},
     {BroadcastTransition::live, "live"},
     {BroadcastTransition::complete, "complete"}}};
constexpr std::array<std::pair<BroadcastListStatus, std::string_view>, 4> listStatusNames{
    {{BroadcastListStatus::active, "active"},
     {BroadcastListStatus::upcoming, "upcoming"},
     {BroadcastListStatus::completed, "completed"},
     {BroadcastListStatus::all, "all"}}};

} // namespace

std::string_view toString(BroadcastPrivacy v) {
    return rawValue(v, privacyNames);
}
std::string_view toString(BroadcastLatency v) {
    return rawValue(v, latencyNames);
}
std::string_view toString(BroadcastTransition v) {
    return rawValue(v, transitionNames);
}
std::string_view toString(BroadcastListStatus v) {
    return rawValue(v, listStatusNames);
}
// The pointer is never read. It only selects the overload by enum type, since functions cannot be
// overloaded on their return type alone; a typed null pointer will do.
std::optional<BroadcastPrivacy> fromString(std::string_view t, BroadcastPrivacy*) {
    return lookUp(t, privacyNames);
}
std::optional<BroadcastLatency> fromString(std::string_view t, BroadcastLatency*) {
    return lookUp(t, latencyNames);
}
std::optional<BroadcastTransition> fromString(std::string_view t, BroadcastTransition*) {
    return lookUp(t, transitionNames);
}
std::optional<BroadcastListStatus> fromString(std::string_view t, BroadcastListStatus*) {
    return lookUp(t, listStatusNames);
}

// Needs an id and a snippet with a title. Status and contentDetails may be absent, but a malformed
// one still fails the broadcast.
std::optional<LiveBroadcast> liveBroadcastFromJson(const Json& value) {
    LiveBroadcast b;
    Reader r(value);
    r.required("id", b.id);
    r.nestedRequired("snippet", b.snippet, snippet);
    r.nested("status", b.status, broadcastStatus);
    r.nested("contentDetails", b.contentDetails, contentDetails);
    return finish(r, b);
}

// The requirements differ from a broadcast's: here cdn must be present and the snippet may be
// missing.
std::optional<LiveStream> liveStreamFromJson(const Json& value) {
    LiveStream s;
    Reader r(value);
    r.required("id", s.id);
    r.nested("snippet", s.snippet, streamSnippet);
    r.nestedRequired("cdn", s.cdn, cdn);
    r.nested("status", s.status, streamStatus);
    return finish(r, s);
}

// The id and the title are written whatever they hold, as liveBroadcastFromJson requires both.
Json toJson(const LiveBroadcast& b) {
    Json snippet{{"title", b.snippet.title}};
    json::setOptional(snippet, "description", b.snippet.description);
    json::setOptional(snippet, "scheduledStartTime", b.snippet.scheduledStartTime);
    json::setOptional(snippet, "liveChatId", b.snippet.liveChatId);
    Json out{{"id", b.id}, {"snippet", snippet}};
    if (b.status) {
        // Starts as an object because a default Json is null, and a null status would be read back
        // as no status.
        Json status = Json::object();
        json::setOptional(status, "lifeCycleStatus", b.status->lifeCycleStatus);
        json::setOptional(status, "privacyStatus", b.status->privacyStatus);
        out["status"] = status;
    }
    if (b.contentDetails) {
        Json details = Json::object();
        json::setOptional(details, "boundStreamId", b.contentDetails->boundStreamId);
        json::setOptional(details, "enableAutoStart", b.contentDetails->enableAutoStart);
        json::setOptional(details, "enableAutoStop", b.contentDetails->enableAutoStop);
        json::setOptional(details, "latencyPreference", b.contentDetails->latencyPreference);
        out["contentDetails"] = details;
    }
    return out;
}

// Works from the inside out, because each object is copied into its parent: a field set on
// `ingestion` after `cdn` is built would not reach the result.
Json toJson(const LiveStream& s) {
    const auto& info = s.cdn.ingestionInfo;
    Json ingestion{{"streamName", info.streamName}};
    json::setOptional(ingestion, "ingestionAddress", info.ingestionAddress);
    json::setOptional(ingestion, "backupIngestionAddress", info.backupIngestionAddress);
    json::setOptional(ingestion, "rtmpsIngestionAddress", info.rtmpsIngestionAddress);
    json::setOptional(ingestion, "rtmpsBackupIngestionAddress", info.rtmpsBackupIngestionAddress);
    Json cdn{{"ingestionInfo", ingestion}};
    json::setOptional(cdn, "ingestionType", s.cdn.ingestionType);
    json::setOptional(cdn, "resolution", s.cdn.resolution);
    json::setOptional(cdn, "frameRate", s.cdn.frameRate);
    Json out{{"id", s.id}, {"cdn", cdn}};
    if (s.snippet) {
        Json snippet = Json::object();
        json::setOptional(snippet, "title", s.snippet->title);
        out["snippet"] = snippet;
    }
    if (s.status) {
        Json status = Json::object();
        json::setOptional(status, "streamStatus", s.status->streamStatus);
        // Written only when set, so that a stream without health information does not come back
        // with an empty Health.
        if (s.status->healthStatus) {
            Json health = Json::object();
            json::setOptional(health, "status", s.status->healthStatus->status);
            status["healthStatus"] = health;
        }
        out["status"] = status;
    }
    return out;
}

} // namespace divezuz
