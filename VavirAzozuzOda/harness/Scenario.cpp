#include "VavirAzozuzOda/harness/Scenario.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/model/TrackMask.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonRepeatedKey.h"
#include "platform/foundation/RegularFileRead.h"

#include <fmt/format.h>

#include <cmath>

namespace divezuz {

namespace {

std::string seconds(double value) {
    return fmt::format("{:g} s", value);
}

/// A time that a run can wait for: finite and no longer than the longest run.
std::expected<void, ScenarioError> checkTime(const std::string& path, double value) {
    if (std::isfinite(value) && value <= Scenario::maxSeconds) return {};
    return std::unexpected(ScenarioError{path, fmt::format("{} is not a time a run can wait for (at most {})",
                                                           value, seconds(Scenario::maxSeconds))});
}

/// A delay from a moment of the run: none (0) is fine, a wait into the past is not.
std::expected<void, ScenarioError> checkDelay(const std::string& path, double value) {
    if (auto checked = checkTime(path, value); !checked) return checked;
    if (value >= 0) return {};
    return std::unexpected(ScenarioError{
        path, fmt::format("{} lies before the moment it counts from; use 0 or more", seconds(value))});
}

/// A span that must pass before something happens (the run's length, a stall): more than nothing.
std::expected<void, ScenarioError> checkSpan(const std::string& path, double value) {
    if (auto checked = checkTime(path, value); !checked) return checked;
    if (value > 0) return {};
    return std::unexpected(
        ScenarioError{path, fmt::format("{} is no length of time; use more than 0 s", seconds(value))});
}

/// A path the run opens or makes: a NUL would end it early in the system's calls, which would then act on
/// another file or folder than the one written.
std::expected<void, ScenarioError> checkPath(const std::string& path, const std::string& value) {
    if (value.empty()) return std::unexpected(ScenarioError{path, "empty; name a file or folder"});
    if (value.find('\0') != std::string::npos)
        return std::unexpected(
            ScenarioError{path, "holds a NUL character, which no file or folder name can"});
    return {};
}

/// What the video encoders accept for a scripted run, in kb/s.
constexpr int minBitrateKbps = 100;
constexpr int maxBitrateKbps = 100'000;

/// The whole of a small regular file.
std::expected<std::string, ScenarioError> readText(const std::string& path) {
    auto text = readRegularFile(path, Scenario::maxFileBytes);
    if (text) return std::move(*text);
    switch (text.error().kind) {
    case FileReadError::Kind::notRegular:
        return std::unexpected(ScenarioError{"", "not a regular file, which a scenario is"});
    case FileReadError::Kind::tooLarge:
        return std::unexpected(ScenarioError{
            "", fmt::format("longer than {} KiB, which no scenario is", Scenario::maxFileBytes / 1024)});
    case FileReadError::Kind::missing:
    case FileReadError::Kind::failed:
        break;
    }
    return std::unexpected(
        ScenarioError{"", fmt::format("cannot read {}: {}", path, text.error().message())});
}

/// An audio track number the mixer has: 1 to 6.
std::expected<void, ScenarioError> checkTrack(const std::string& path, std::int64_t track) {
    if (track >= 1 && track <= TrackMask::count) return {};
    return std::unexpected(ScenarioError{
        path, fmt::format("{} is not one of the studio’s audio tracks (1 to {})", track, TrackMask::count)});
}

} // namespace

std::expected<void, ScenarioError> Scenario::checkBounds() const {
    if (auto checked = checkSpan("duration", duration); !checked) return checked;
    if (goLiveAfter)
        if (auto checked = checkDelay("goLiveAfter", *goLiveAfter); !checked) return checked;
    for (const auto& [name, value] : {std::pair{"stallSeconds", stallSeconds},
                                      {"reconnectAfterStallSeconds", reconnectAfterStallSeconds},
                                      {"replaySeconds", replaySeconds}})
        if (value)
            if (auto checked = checkSpan(name, *value); !checked) return checked;
    if (settings)
        for (const auto& [name, canvas] :
             {std::pair{"landscape", &settings->landscape}, {"vertical", &settings->vertical}}) {
            for (const auto& [side, value] : {std::pair{"width", canvas->width}, {"height", canvas->height}})
                if (value < minCanvasSide || value > maxCanvasSide)
                    return std::unexpected(ScenarioError{
                        fmt::format("settings.{}.{}", name, side),
                        fmt::format(
                            "a {} × {} canvas is one the encoders can’t take; each side must be {} to "
                            "{} pixels",
                            canvas->width, canvas->height, minCanvasSide, maxCanvasSide)});
            if (canvas->bitrateKbps < minBitrateKbps || canvas->bitrateKbps > maxBitrateKbps)
                return std::unexpected(ScenarioError{
                    fmt::format("settings.{}.bitrateKbps", name),
                    fmt::format("{} kb/s is outside the video bitrates a run can encode ({}…{} kb/s)",
                                canvas->bitrateKbps, minBitrateKbps, maxBitrateKbps)});
        }
    if (recording)
        if (auto checked = checkPath("recording.folder", recording->folder); !checked) return checked;
    for (const auto& [name, value] :
         {std::pair{"trustCert", &trustCert}, {"statsFile", &statsFile}, {"collection", &collection}})
        if (*value)
            if (auto checked = checkPath(name, **value); !checked) return checked;
    if (destinations.size() > maxDestinations)
        return std::unexpected(
            ScenarioError{"destinations", fmt::format("{} destinations; a run streams to at most {} at once",
                                                      destinations.size(), maxDestinations)});
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        // The id names the output everywhere (its statistics, its key): a second one would take the
        // first one's place.
        for (std::size_t j = 0; j < i; ++j)
            if (destinations[j].id == destinations[i].id)
                return std::unexpected(ScenarioError{
                    fmt::format("destinations[{}].id", i),
                    fmt::format("“{}” is already the id of destinations[{}]; each destination needs its own",
                                destinations[i].id, j)});
        if (auto bad = RTMPEndpoint::checkKey(destinations[i].key))
            return std::unexpected(ScenarioError{fmt::format("destinations[{}].key", i), bad->message()});
        if (destinations[i].audioTrack)
            if (auto checked =
                    checkTrack(fmt::format("destinations[{}].audioTrack", i), *destinations[i].audioTrack);
                !checked)
                return checked;
    }
    if (recording && recording->tracks)
        for (std::size_t i = 0; i < recording->tracks->size(); ++i)
            if (auto checked = checkTrack(fmt::format("recording.tracks[{}]", i), (*recording->tracks)[i]);
                !checked)
                return checked;
    // An impairment or an action acts on the live run: before it or after its end there is nothing to
    // act on.
    const double end = duration;
    auto checkWithinRun = [&](const std::string& path, double at) -> std::expected<void, ScenarioError> {
        if (at >= 0 && at <= end) return {};
        return std::unexpected(
            ScenarioError{path, fmt::format("{} is outside the run (0 to {})", seconds(at), seconds(end))});
    };
    if (impairments)
        for (std::size_t i = 0; i < impairments->size(); ++i) {
            const auto path = fmt::format("impairments[{}].at", i);
            if (auto checked = checkDelay(path, (*impairments)[i].at); !checked) return checked;
            if (auto checked = checkWithinRun(path, (*impairments)[i].at); !checked) return checked;
            // Nothing listens on port 0: the command would go nowhere.
            if ((*impairments)[i].port == 0)
                return std::unexpected(ScenarioError{
                    fmt::format("impairments[{}].port", i),
                    "0 is no port anything listens on; use the server’s edge_port from ports.json"});
        }
    if (actions)
        for (std::size_t i = 0; i < actions->size(); ++i)
            if (auto checked = checkWithinRun(fmt::format("actions[{}].at", i), (*actions)[i].at); !checked)
                return checked;
    return {};
}

std::expected<Scenario, ScenarioError> Scenario::load(const std::string& path) {
    auto text = readText(path);
    if (!text) return std::unexpected(text.error());
    auto parsed = json::parse(*text);
    if (!parsed) return std::unexpected(ScenarioError{"", parsed.error().message()});
    // Read as JSON, the last of the two would win without a word; the writer meant one of them.
    if (auto repeated = json::firstRepeatedKey(*text))
        return std::unexpected(ScenarioError{
            *repeated, "given twice in one object; a run would take only the last, so give it once"});
    auto scenario = decodeScenario(*parsed);
    if (!scenario) return scenario;
    if (auto checked = scenario->checkBounds(); !checked) return std::unexpected(checked.error());
    // Keys sit in the file in plain text; nothing the run logs may show them.
    for (const auto& d : scenario->destinations)
        Redaction::registerSecret(d.key);
    return scenario;
}

std::expected<std::vector<SessionDestination>, RTMPEndpoint::ParseError>
Scenario::sessionDestinations() const {
    std::vector<SessionDestination> out;
    for (const auto& d : destinations) {
        const auto& spec = PlatformSpec::table().at(d.platform);
        auto endpoint = RTMPEndpoint::parse(d.server, d.key);
        if (!endpoint) return std::unexpected(endpoint.error());
        out.emplace_back(d.id, d.name.value_or(spec.displayName), d.platform, *endpoint,
                         d.canvas.value_or(spec.canvas), d.codec.value_or(VideoCodec::h264), std::nullopt,
                         static_cast<int>(d.audioTrack.value_or(1)), std::nullopt);
    }
    return out;
}

} // namespace divezuz
