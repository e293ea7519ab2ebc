#include "VavirAzozuzOda/harness/Scenario.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/Json.h"

#include <fstream>
#include <sstream>

namespace divezuz {

std::expected<Scenario, ScenarioError> Scenario::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(ScenarioError{"", "cannot read " + path});
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = json::parse(buffer.str());
    if (!parsed) return std::unexpected(ScenarioError{"", parsed.error().message()});
    auto scenario = decodeScenario(*parsed);
    if (!scenario) return scenario;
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
