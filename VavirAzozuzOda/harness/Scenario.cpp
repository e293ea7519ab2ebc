#include "VavirAzozuzOda/harness/Scenario.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/Json.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>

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

} // namespace

std::expected<void, ScenarioError> Scenario::checkBounds() const {
    if (auto checked = checkTime("duration", duration); !checked) return checked;
    for (const auto& [name, value] : {std::pair{"goLiveAfter", goLiveAfter},
                                      {"stallSeconds", stallSeconds},
                                      {"reconnectAfterStallSeconds", reconnectAfterStallSeconds}})
        if (value)
            if (auto checked = checkTime(name, *value); !checked) return checked;
    if (destinations.size() > maxDestinations)
        return std::unexpected(
            ScenarioError{"destinations", fmt::format("{} destinations; a run streams to at most {} at once",
                                                      destinations.size(), maxDestinations)});
    if (impairments)
        for (std::size_t i = 0; i < impairments->size(); ++i)
            if (auto checked = checkTime(fmt::format("impairments[{}].at", i), (*impairments)[i].at);
                !checked)
                return checked;
    if (actions) {
        // An action acts on the live run: before it or after its end there is nothing to act on.
        const double end = std::max(0.0, duration);
        for (std::size_t i = 0; i < actions->size(); ++i) {
            const double at = (*actions)[i].at;
            if (!(at >= 0 && at <= end))
                return std::unexpected(
                    ScenarioError{fmt::format("actions[{}].at", i),
                                  fmt::format("{} is outside the run (0 to {})", seconds(at), seconds(end))});
        }
    }
    return {};
}

std::expected<Scenario, ScenarioError> Scenario::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(ScenarioError{"", "cannot read " + path});
    // Read one byte past the limit to tell a file of the limit's size from a longer one.
    std::string text(maxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::unexpected(ScenarioError{"", "cannot read " + path});
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxFileBytes)
        return std::unexpected(
            ScenarioError{"", fmt::format("longer than {} KiB, which no scenario is", maxFileBytes / 1024)});
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(ScenarioError{"", parsed.error().message()});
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
