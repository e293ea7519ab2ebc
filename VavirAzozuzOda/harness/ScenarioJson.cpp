// The strict JSON form of a scenario: required keys must be there with their types, optional keys
// may be absent or null, unknown keys are ignored, and one bad value fails the whole file.
#include "VavirAzozuzOda/harness/Scenario.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/model/AudioJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace divezuz {

namespace {

using Fail = std::unexpected<ScenarioError>;

/// Walks one object with the path of where it lies, for messages that name the bad value.
class Reader {
public:
    // The path is empty for the root object and otherwise names where the object sits, such as
    // "destinations[0]".
    Reader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {}

    // At the root "duration" stays "duration"; under "destinations[0]" the key "server" becomes
    // "destinations[0].server".
    std::string at(std::string_view key) const {
        return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    }
    // Null counts as absent here, so a required key set to null is reported as "missing" and an
    // optional one set to null reads as not given. The pointer leads into the object itself and
    // lives no longer than that object.
    const Json* find(std::string_view key) const {
        if (!object_.is_object()) return nullptr;
        auto it = object_.find(std::string(key));
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    // The result has two layers: the outer one fails when the key is there with a bad value, the
    // inner one is empty when the key is absent or null. A wrong type in an optional key therefore
    // still fails the scenario instead of being taken as not given.
    template <typename T, typename F>
    std::expected<std::optional<T>, ScenarioError> optional(std::string_view key, F&& decode) const {
        const Json* v = find(key);
        if (!v) return std::optional<T>();
        auto decoded = decode(*v, at(key));
        // The error is wrapped anew because the decoder's expected type differs from the one
        // returned here; its path and message stay as they were.
        if (!decoded) return Fail(decoded.error());
        return std::optional<T>(std::move(*decoded));
    }
    template <typename T, typename F>
    std::expected<T, ScenarioError> required(std::string_view key, F&& decode) const {
        const Json* v = find(key);
        if (!v) return Fail(ScenarioError{at(key), "missing"});
        return decode(*v, at(key));
    }

private:
    // Held by reference, so the JSON must outlive the reader; the decoders below keep theirs only
    // for the length of one call.
    const Json& object_;
    std::string path_;
};

// JSON integers count as numbers too, so 5 reads as 5.0, while the string "5" is refused.
std::expected<double, ScenarioError> number(const Json& v, const std::string& path) {
    if (!v.is_number()) return Fail(ScenarioError{path, "expected a number"});
    return v.get<double>();
}
std::expected<std::string, ScenarioError> text(const Json& v, const std::string& path) {
    if (!v.is_string()) return Fail(ScenarioError{path, "expected a string"});
    return v.get<std::string>();
}
std::expected<bool, ScenarioError> boolean(const Json& v, const std::string& path) {
    if (!v.is_boolean()) return Fail(ScenarioError{path, "expected a boolean"});
    return v.get<bool>();
}
// Takes a float if it is whole, so 3.0 reads as 3 and 3.5 fails.
std::expected<std::int64_t, ScenarioError> integer(const Json& v, const std::string& path) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just under 2^63, about 9.223e18, because casting a double outside the
        // range of int64 is undefined behaviour. The cast may only follow this test.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return Fail(ScenarioError{path, "expected an integer"});
}
template <typename E> std::expected<E, ScenarioError> enumeration(const Json& v, const std::string& path) {
    if (!v.is_string()) return Fail(ScenarioError{path, "expected a string"});
    // The typed null pointer carries no value; it only lets overload resolution pick the
    // fromString for E.
    auto e = fromString(v.get<std::string>(), static_cast<E*>(nullptr));
    if (!e) return Fail(ScenarioError{path, "unknown value \"" + v.get<std::string>() + "\""});
    return *e;
}
// Decodes element by element and stops at the first bad one, whose path gets its index from zero:
// the third entry of "tones" is "tones[2]". An empty array is valid and gives an empty vector,
// which stays distinct from an absent key.
template <typename T, typename F>
std::expected<std::vector<T>, ScenarioError> array(const Json& v, const std::string& path, F&& element) {
    if (!v.is_array()) return Fail(ScenarioError{path, "expected an array"});
    std::vector<T> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto decoded = element(v[i], path + "[" + std::to_string(i) + "]");
        if (!decoded) return Fail(decoded.error());
        out.push_back(std::move(*decoded));
    }
    return out;
}
// Wraps array in the two-parameter shape that Reader hands its decoders.
auto integers = [](const Json& v, const std::string& path) { return array<std::int64_t>(v, path, integer); };

// Unpacks an expected into a new variable, or returns its error from the enclosing function, which
// must itself return an expected with ScenarioError. It expands to several statements, so it can't
// be the body of an if without braces, and a comma in the expression must lie within parentheses.
// The caller's semicolon ends the last statement.
#define TRY(var, expr)                                                                                       \
    auto var##Result = (expr);                                                                               \
    if (!var##Result) return Fail(var##Result.error());                                                      \
    auto var = std::move(*var##Result)

std::expected<Scenario::Dest, ScenarioError> dest(const Json& v, const std::string& path) {
    // Checked before the reader is used: on a non-object its find returns nothing, and the message
    // would blame a missing "id" instead of the wrong type.
    if (!v.is_object()) return Fail(ScenarioError{path, "expected an object"});
    Reader r(v, path);
    Scenario::Dest d;
    TRY(id, r.required<std::string>("id", text));
    TRY(name, r.optional<std::string>("name", text));
    TRY(platform, r.required<Platform>("platform", enumeration<Platform>));
    TRY(server, r.required<std::string>("server", text));
    TRY(key, r.required<std::string>("key", text));
    TRY(canvas, r.optional<CanvasID>("canvas", enumeration<CanvasID>));
    TRY(codec, r.optional<VideoCodec>("codec", enumeration<VideoCodec>));
    TRY(audioTrack, r.optional<std::int64_t>("audioTrack", integer));
    // The values go in by position, and id, server and key are all strings, so a swapped pair
    // would still compile. What was left out stays empty here; sessionDestinations fills in the
    // defaults.
    return Scenario::Dest{id, name, platform, server, key, canvas, codec, audioTrack};
}

std::expected<Scenario::Recording, ScenarioError> decodeRecording(const Json& v, const std::string& path) {
    if (!v.is_object()) return Fail(ScenarioError{path, "expected an object"});
    Reader r(v, path);
    TRY(folder, r.required<std::string>("folder", text));
    TRY(tracks, r.optional<std::vector<std::int64_t>>("tracks", integers));
    TRY(container, r.optional<RecordingContainer>("container", enumeration<RecordingContainer>));
    TRY(splitMinutes, r.optional<double>("splitMinutes", number));
    TRY(mode, r.optional<RecordingMode>("mode", enumeration<RecordingMode>));
    TRY(codec, r.optional<VideoCodec>("codec", enumeration<VideoCodec>));
    return Scenario::Recording{folder, tracks, container, splitMinutes, mode, codec};
}

std::expected<Scenario::Impairment, ScenarioError> impairment(const Json& v, const std::string& path) {
    if (!v.is_object()) return Fail(ScenarioError{path, "expected an object"});
    Reader r(v, path);
    TRY(at, r.required<double>("at", number));
    TRY(port, r.required<std::int64_t>("port", integer));
    // Checked while the value is still 64 bits wide, since narrowing first would turn 65536 into
    // port 0 and let it pass.
    if (port < 0 || port > 65535) return Fail(ScenarioError{r.at("port"), "expected a port 0…65535"});
    const Json* cmd = r.find("cmd");
    if (!cmd) return Fail(ScenarioError{r.at("cmd"), "missing"});
    if (!cmd->is_object()) return Fail(ScenarioError{r.at("cmd"), "expected an object"});
    Scenario::Impairment out{at, static_cast<std::uint16_t>(port), {}};
    // The command's keys are free, so each value goes through JSONValue instead of the reader, and
    // the rule that null means absent does not apply to them. An empty object gives an empty
    // command. A bad value is named down to its key, as in "impairments[0].cmd.<key>".
    for (auto it = cmd->begin(); it != cmd->end(); ++it) {
        auto value = JSONValue::fromJson(it.value());
        if (!value) return Fail(ScenarioError{r.at("cmd") + "." + it.key(), value.error()});
        out.cmd.emplace_back(it.key(), std::move(*value));
    }
    return out;
}

std::expected<Scenario::Action, ScenarioError> action(const Json& v, const std::string& path) {
    if (!v.is_object()) return Fail(ScenarioError{path, "expected an object"});
    Reader r(v, path);
    TRY(at, r.required<double>("at", number));
    // The text is taken as it stands, with no check against known actions. "do" is a C++ keyword,
    // so the variable needs another name.
    TRY(what, r.required<std::string>("do", text));
    return Scenario::Action{at, what};
}

std::expected<Scenario::Tone, ScenarioError> tone(const Json& v, const std::string& path) {
    if (!v.is_object()) return Fail(ScenarioError{path, "expected an object"});
    Reader r(v, path);
    TRY(frequency, r.required<double>("frequency", number));
    TRY(level, r.optional<double>("levelDBFS", number));
    TRY(tracks, r.optional<std::vector<std::int64_t>>("tracks", integers));
    return Scenario::Tone{frequency, level, tracks};
}

std::expected<EncodingSettings, ScenarioError> decodeSettings(const Json& v, const std::string& path) {
    // The object test comes first, so EncodingSettings::fromJson is never handed any other kind of
    // value.
    auto s = v.is_object() ? EncodingSettings::fromJson(v) : std::nullopt;
    if (!s) return Fail(ScenarioError{path, "expected an object"});
    return *s;
}

std::expected<AudioFilterSpec, ScenarioError> audioFilter(const Json& v, const std::string& path) {
    // The decoder gives no reason when it refuses, so the error names the whole filter, such as
    // "audioFilters[1]", and not the field within it.
    auto s = v.is_object() ? decodeAudioFilterSpec(v) : std::nullopt;
    if (!s) return Fail(ScenarioError{path, "expected an audio filter object"});
    return *s;
}

// Tests whether the optional is set, not what it holds: a "quit" of false or a "stallSeconds" of 0
// is still written, and only an unset one leaves no key.
void put(Json& out, const char* key, const auto& value) {
    if (value) out[key] = *value;
}
Json integersJson(const std::vector<std::int64_t>& list) {
    // Made an array from the start, so an empty list is written as [] and not as null, which would
    // read back as absent.
    Json a = Json::array();
    for (auto n : list)
        a.push_back(n);
    return a;
}

} // namespace

// Decodes the keys in turn and returns the first error, so a scenario with two bad values reports
// just the earlier one in this order, whatever their order in the JSON. Only "duration" and
// "destinations" are required, and "destinations" may be an empty array.
std::expected<Scenario, ScenarioError> Scenario::fromJson(const Json& json) {
    if (!json.is_object()) return Fail(ScenarioError{"", "expected an object"});
    Reader r(json, "");
    Scenario s;
    TRY(duration, r.required<double>("duration", number));
    TRY(canvas, r.optional<CanvasID>("canvas", enumeration<CanvasID>));
    TRY(goLiveAfter, r.optional<double>("goLiveAfter", number));
    TRY(avSync, r.optional<bool>("avSync", boolean));
    TRY(encoding, r.optional<EncodingSettings>("settings", decodeSettings));
    // The lambda binds the element decoder, because array takes three arguments and the reader
    // passes two.
    TRY(destinations, r.required<std::vector<Dest>>("destinations", [](const Json& v, const std::string& p) {
        return array<Dest>(v, p, dest);
    }));
    TRY(rec, r.optional<Recording>("recording", decodeRecording));
    TRY(trustCert, r.optional<std::string>("trustCert", text));
    TRY(statsFile, r.optional<std::string>("statsFile", text));
    TRY(impairments,
        r.optional<std::vector<Impairment>>("impairments", [](const Json& v, const std::string& p) {
            return array<Impairment>(v, p, impairment);
        }));
    TRY(stallSeconds, r.optional<double>("stallSeconds", number));
    TRY(reconnect, r.optional<double>("reconnectAfterStallSeconds", number));
    TRY(quit, r.optional<bool>("quit", boolean));
    TRY(route, r.optional<std::string>("route", text));
    TRY(filterBenchmark, r.optional<bool>("filterBenchmark", boolean));
    TRY(stress, r.optional<bool>("stress", boolean));
    TRY(actions, r.optional<std::vector<Action>>("actions", [](const Json& v, const std::string& p) {
        return array<Action>(v, p, action);
    }));
    TRY(tones, r.optional<std::vector<Tone>>(
                   "tones", [](const Json& v, const std::string& p) { return array<Tone>(v, p, tone); }));
    TRY(replaySeconds, r.optional<double>("replaySeconds", number));
    TRY(audioFilters,
        r.optional<std::vector<AudioFilterSpec>>("audioFilters", [](const Json& v, const std::string& p) {
            return array<AudioFilterSpec>(v, p, audioFilter);
        }));
    // Reached only when every key decoded. A new key needs its TRY above, its assignment here and
    // its line in toJson; without the assignment the value would be checked and then silently
    // dropped.
    s.duration = duration;
    s.canvas = canvas;
    s.goLiveAfter = goLiveAfter;
    s.avSync = avSync;
    s.settings = encoding;
    s.destinations = std::move(destinations);
    s.recording = rec;
    s.trustCert = trustCert;
    s.statsFile = statsFile;
    s.impairments = impairments;
    s.stallSeconds = stallSeconds;
    s.reconnectAfterStallSeconds = reconnect;
    s.quit = quit;
    s.route = route;
    s.filterBenchmark = filterBenchmark;
    s.stress = stress;
    s.actions = actions;
    s.tones = tones;
    s.replaySeconds = replaySeconds;
    s.audioFilters = audioFilters;
    return s;
}

// The counterpart of fromJson: it uses the same key names and leaves out unset optionals, so what
// was not given stays not given when read back.
Json Scenario::toJson() const {
    Json out = Json::object();
    out["duration"] = duration;
    if (canvas) out["canvas"] = std::string(divezuz::toString(*canvas));
    put(out, "goLiveAfter", goLiveAfter);
    put(out, "avSync", avSync);
    if (settings) out["settings"] = settings->toJson();
    // Written even when there are none, because fromJson requires the key; the optional lists
    // further down appear only when set.
    out["destinations"] = Json::array();
    for (const auto& d : destinations) {
        // The stream key is written in full, since reading the scenario back requires it.
        Json j = {{"id", d.id},
                  {"platform", std::string(divezuz::toString(d.platform))},
                  {"server", d.server},
                  {"key", d.key}};
        put(j, "name", d.name);
        if (d.canvas) j["canvas"] = std::string(divezuz::toString(*d.canvas));
        if (d.codec) j["codec"] = std::string(divezuz::toString(*d.codec));
        put(j, "audioTrack", d.audioTrack);
        out["destinations"].push_back(std::move(j));
    }
    if (recording) {
        Json j = {{"folder", recording->folder}};
        if (recording->tracks) j["tracks"] = integersJson(*recording->tracks);
        if (recording->container) j["container"] = std::string(divezuz::toString(*recording->container));
        put(j, "splitMinutes", recording->splitMinutes);
        if (recording->mode) j["mode"] = std::string(divezuz::toString(*recording->mode));
        if (recording->codec) j["codec"] = std::string(divezuz::toString(*recording->codec));
        out["recording"] = std::move(j);
    }
    put(out, "trustCert", trustCert);
    put(out, "statsFile", statsFile);
    if (impairments) {
        out["impairments"] = Json::array();
        for (const auto& i : *impairments) {
            // An empty command must come out as {}: a default Json is null, which the decoder
            // would report as a missing "cmd".
            Json cmd = Json::object();
            for (const auto& [k, v] : i.cmd)
                cmd[k] = v.toJson();
            out["impairments"].push_back({{"at", i.at}, {"port", i.port}, {"cmd", std::move(cmd)}});
        }
    }
    put(out, "stallSeconds", stallSeconds);
    put(out, "reconnectAfterStallSeconds", reconnectAfterStallSeconds);
    put(out, "quit", quit);
    put(out, "route", route);
    put(out, "filterBenchmark", filterBenchmark);
    put(out, "stress", stress);
    if (actions) {
        out["actions"] = Json::array();
        for (const auto& a : *actions)
            out["actions"].push_back({{"at", a.at}, {"do", a.what}});
    }
    if (tones) {
        out["tones"] = Json::array();
        for (const auto& t : *tones) {
            Json j = {{"frequency", t.frequency}};
            put(j, "levelDBFS", t.levelDBFS);
            if (t.tracks) j["tracks"] = integersJson(*t.tracks);
            out["tones"].push_back(std::move(j));
        }
    }
    put(out, "replaySeconds", replaySeconds);
    if (audioFilters) {
        out["audioFilters"] = Json::array();
        // The namespace is spelled out because inside Scenario the member toJson hides the free
        // function of that name.
        for (const auto& f : *audioFilters)
            out["audioFilters"].push_back(divezuz::toJson(f));
    }
    return out;
}

// Failures to open or parse the file carry an empty path. A bad value carries its path within the
// JSON, without the file's name.
std::expected<Scenario, ScenarioError> Scenario::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(ScenarioError{"", "cannot read " + path});
    std::stringstream buffer;
    // An empty file puts nothing into the buffer, and the parser then gets an empty text to judge.
    buffer << in.rdbuf();
    auto parsed = json::parse(buffer.str());
    if (!parsed) return Fail(ScenarioError{"", parsed.error().message()});
    // The keys are registered below, not in fromJson, and only once the whole scenario has
    // decoded.
    auto scenario = fromJson(*parsed);
    if (!scenario) return scenario;
    // Keys sit in the file in plain text; nothing the run logs may show them.
    for (const auto& d : scenario->destinations)
        Redaction::registerSecret(d.key);
    return scenario;
}

// Turns the scenario's destinations into the session's, in the same order. One that gives only id,
// platform, server and key takes its name and canvas from the platform's spec, h264 as codec and
// audio track 1.
std::expected<std::vector<SessionDestination>, RTMPEndpoint::ParseError>
Scenario::sessionDestinations() const {
    std::vector<SessionDestination> out;
    for (const auto& d : destinations) {
        const auto& spec = PlatformSpec::table().at(d.platform);
        auto endpoint = RTMPEndpoint::parse(d.server, d.key);
        // The first address that fails to parse ends the conversion, and its error does not say
        // which destination it was; ScenarioRunner::goLive parses the addresses again to find and
        // name it.
        if (!endpoint) return std::unexpected(endpoint.error());
        out.emplace_back(d.id, d.name.value_or(spec.displayName), d.platform, *endpoint,
                         d.canvas.value_or(spec.canvas), d.codec.value_or(VideoCodec::h264), std::nullopt,
                         static_cast<int>(d.audioTrack.value_or(1)), std::nullopt);
    }
    return out;
}

} // namespace divezuz
