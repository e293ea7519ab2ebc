/*
 * Translates scenarios, command values and statistics lines between C++ objects and JSON. The keys
 * of each object type are listed once in a generic lambda; for a scenario, json::readFields and
 * json::writeFields both walk that same list, so the two directions cannot drift apart. An outer
 * list reaches its nested objects by passing their lambda, or a decode function, along with the
 * key. An error found deep inside comes back as a JsonError holding the path, and decodeScenario
 * turns it into a ScenarioError.
 */
#include "VavirAzozuzOda/harness/HarnessJson.h"

#include "VavirAzozuzOda/compositor/CompositorJson.h"
#include "VavirAzozuzOda/encoding/EncodingJson.h"
#include "VavirAzozuzOda/harness/EdgeControl.h"
#include "VavirAzozuzOda/model/AudioJson.h"
#include "VavirAzozuzOda/output/OutputJson.h"
#include "VavirAzozuzOda/session/SessionJson.h"
#include "platform/foundation/JsonFields.h"

#include <cmath>
#include <cstdint>

namespace divezuz {

namespace {

// The range is checked before the cast, since 65536 would otherwise wrap to port 0. A written 0
// passes here and is refused later by Scenario::checkBounds, which can say why.
std::expected<std::uint16_t, JsonError> decodePort(const Json& value) {
    auto port = json::asInt(value);
    if (!port || *port < 0 || *port > 65535) return std::unexpected(json::wrongType("", "a port 0…65535"));
    return static_cast<std::uint16_t>(*port);
}

/// An impairment's command: every member a command value, sent in the order the object holds them.
std::expected<EdgeControl::Command, JsonError> decodeCommand(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::wrongType("", "an object"));
    EdgeControl::Command command;
    for (auto it = value.begin(); it != value.end(); ++it) {
        auto element = decodeJSONValue(it.value());
        // One bad member fails the whole command; its key is added to the error so that the
        // message leads to the member, not just to the command.
        if (!element) return std::unexpected(json::nestedError(it.key(), std::move(element.error())));
        command.emplace_back(it.key(), std::move(*element));
    }
    return command;
}

// The reverse of decodeCommand. Should the vector hold a key twice, the later value replaces the
// earlier one.
Json commandToJson(const EdgeControl::Command& command) {
    Json object = Json::object();
    for (const auto& [key, element] : command)
        object[key] = toJson(element);
    return object;
}

// The optional members stay empty here when the file leaves them out;
// Scenario::sessionDestinations fills them in, for example H.264 for the codec and 1 for the audio
// track.
constexpr auto destFields = [](auto& io, auto& d) {
    io.field("id", d.id);
    io.field("name", d.name);
    io.field("platform", d.platform);
    io.field("server", d.server);
    io.field("key", d.key);
    io.field("canvas", d.canvas);
    io.field("codec", d.codec);
    io.field("audioTrack", d.audioTrack);
};

constexpr auto recordingFields = [](auto& io, auto& r) {
    io.field("folder", r.folder);
    io.field("tracks", r.tracks);
    io.field("container", r.container);
    io.field("splitMinutes", r.splitMinutes);
    io.field("mode", r.mode);
    io.field("codec", r.codec);
};

// The port needs only a reader of its own, as a 16-bit value can be written as it is. The command
// needs both directions, because a vector of pairs in memory is an object in the file.
constexpr auto impairmentFields = [](auto& io, auto& i) {
    io.field("at", i.at);
    io.field("port", i.port, decodePort);
    io.field("cmd", i.cmd, json::Custom{decodeCommand, commandToJson});
};

constexpr auto actionFields = [](auto& io, auto& a) {
    io.field("at", a.at);
    // The key is a C++ keyword, so the member has to carry another name.
    io.field("do", a.what);
};

constexpr auto toneFields = [](auto& io, auto& t) {
    io.field("frequency", t.frequency);
    io.field("levelDBFS", t.levelDBFS);
    io.field("tracks", t.tracks);
};

// These strings are the file format: renaming a member is harmless, renaming a key breaks existing
// scenario files. Unknown keys are ignored on reading, so a member left out of this list would
// stay unset without any error. Scenario::checkBounds spells several of these keys again in its
// error paths.
constexpr auto scenarioFields = [](auto& io, auto& s) {
    io.field("duration", s.duration);
    io.field("canvas", s.canvas);
    io.field("goLiveAfter", s.goLiveAfter);
    io.field("avSync", s.avSync);
    io.field("settings", s.settings, decodeEncodingSettings);
    io.field("destinations", s.destinations, destFields);
    io.field("recording", s.recording, recordingFields);
    io.field("trustCert", s.trustCert);
    io.field("statsFile", s.statsFile);
    io.field("impairments", s.impairments, impairmentFields);
    io.field("stallSeconds", s.stallSeconds);
    io.field("reconnectAfterStallSeconds", s.reconnectAfterStallSeconds);
    io.field("quit", s.quit);
    io.field("route", s.route);
    io.field("filterBenchmark", s.filterBenchmark);
    io.field("stress", s.stress);
    io.field("actions", s.actions, actionFields);
    io.field("tones", s.tones, toneFields);
    io.field("replaySeconds", s.replaySeconds);
    io.field("audioFilters", s.audioFilters, decodeAudioFilterSpec);
    io.field("collection", s.collection);
};

/// Written only: the log is read by people and scripts, never by the program.
constexpr auto lineFields = [](auto& io, auto& line) {
    io.field("t", line.t);
    io.field("event", line.event);
    io.field("outputs", line.outputs);
    io.field("encoders", line.encoders);
    io.field("compositor", line.compositor);
    io.field("mixerBlocks", line.mixerBlocks);
    io.field("note", line.note);
    io.field("files", line.files);
    io.field("soundLostFrames", line.soundLostFrames);
};

/// The scenario's own wording of a reading error: "destinations[1].server: missing".
ScenarioError scenarioError(const JsonError& error) {
    // The default case puts "expected " before the detail, so decoders must word theirs as a noun
    // phrase: port 70000 in the first impairment reads "impairments[0].port: expected a port
    // 0…65535".
    switch (error.kind) {
    case JsonError::Kind::missingKey:
        return ScenarioError{error.where, "missing"};
    case JsonError::Kind::unknownCase:
        return ScenarioError{error.where, "unknown value \"" + error.detail + "\""};
    default:
        return ScenarioError{error.where, "expected " + error.detail};
    }
}

} // namespace

// Checks form only, not ranges: a duration of -5 decodes without error and is caught by
// Scenario::checkBounds, which Scenario::load calls afterwards.
std::expected<Scenario, ScenarioError> decodeScenario(const Json& value) {
    auto scenario = json::readFields<Scenario>(value, scenarioFields, json::Reading::strict);
    if (!scenario) return std::unexpected(scenarioError(scenario.error()));
    return std::move(*scenario);
}
Json toJson(const Scenario& scenario) {
    return json::writeFields(scenario, scenarioFields);
}

// Every number is held as a double, so whole numbers beyond 2^53 may lose their last digits.
std::expected<JSONValue, JsonError> decodeJSONValue(const Json& value) {
    if (value.is_null()) return JSONValue::null();
    if (value.is_boolean()) return JSONValue::boolean(value.get<bool>());
    if (value.is_number()) return JSONValue::number(value.get<double>());
    if (value.is_string()) return JSONValue::string(value.get<std::string>());
    return std::unexpected(json::wrongType("", "a string, number, boolean or null"));
}
// Tries the alternatives one by one; what remains for the last return is Null.
Json toJson(const JSONValue& value) {
    if (auto* s = std::get_if<std::string>(&value.value)) return *s;
    if (auto* n = std::get_if<double>(&value.value)) {
        if (*n == static_cast<double>(static_cast<std::int64_t>(*n)) && std::abs(*n) < 9e15)
            return static_cast<std::int64_t>(*n);
        return *n;
    }
    if (auto* b = std::get_if<bool>(&value.value)) return *b;
    return nullptr;
}

Json toJson(const StatsRecorder::Line& line) {
    return json::writeFields(line, lineFields);
}

} // namespace divezuz
