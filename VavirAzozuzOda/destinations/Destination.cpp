#include "VavirAzozuzOda/destinations/Destination.h"

#include "platform/text/UnicodeText.h"
#include "rtmp/RTMPEndpoint.h"

namespace divezuz {

namespace {

constexpr std::string_view placeholderKey = "x";

bool parsesAsIngest(std::string_view serverURL) {
    return RTMPEndpoint::parse(serverURL, placeholderKey).has_value();
}

bool holdsUserInfo(std::string_view serverURL) {
    auto parsed = RTMPEndpoint::parse(serverURL, placeholderKey);
    return !parsed && parsed.error().kind == RTMPEndpoint::ParseError::Kind::userInfo;
}

// Judged on the address as the connection will read it, so that white space or a line break in front
// cannot hide a plain rtmp:// address (and the key sent over it) from the check.
bool plainRTMPWhereTLSRequired(const Destination& d) {
    return d.spec().requiresTLS && lowercased(trimWhitespaceAndNewlines(d.serverURL)).starts_with("rtmp://");
}

bool isBlank(const std::optional<std::string>& key) {
    return !key || trimWhitespace(*key).empty();
}

} // namespace

Destination::Destination(Uuid id, Platform platform, std::optional<std::string> name,
                         std::optional<std::string> serverURL, bool enabled, std::optional<CanvasID> canvas,
                         VideoCodec codec)
    : id(id), platform(platform),
      name(name ? std::move(*name) : std::string(divezuz::spec(platform).displayName)),
      serverURL(serverURL ? std::move(*serverURL) : divezuz::spec(platform).defaultServerURL.value_or("")),
      enabled(enabled), canvas(canvas.value_or(divezuz::spec(platform).canvas)), codec(codec) {}

std::vector<std::string> Destination::problems(const std::optional<std::string>& key) const {
    std::vector<std::string> found;
    if (trimWhitespace(serverURL).empty())
        found.emplace_back("Server URL is missing");
    else if (holdsUserInfo(serverURL))
        found.emplace_back("Server URLs with a user name or password are not supported");
    else if (!parsesAsIngest(serverURL))
        found.emplace_back("Server URL must look like rtmp(s)://host/app");
    if (plainRTMPWhereTLSRequired(*this)) found.push_back(spec().displayName + " needs an rtmps:// URL");
    if (isBlank(key))
        found.emplace_back("Stream key is missing");
    else if (auto bad = RTMPEndpoint::checkKey(*key))
        found.emplace_back(bad->kind == RTMPEndpoint::ParseError::Kind::missingKey
                               ? "Stream key is missing"
                               : "Stream key holds a control character");
    return found;
}

Destination::SetupStep Destination::setupStep(const std::optional<std::string>& key, Date now) const {
    if (isBlank(key) || RTMPEndpoint::checkKey(*key)) return SetupStep::addKey;
    const auto server = trimWhitespace(serverURL);
    if (server.empty() || !parsesAsIngest(server)) return SetupStep::addServer;
    if (plainRTMPWhereTLSRequired(*this)) return SetupStep::useSecureURL;
    if (spec().sessionKeys && keyLooksStale(now)) return SetupStep::freshKey;
    return SetupStep::ready;
}

bool Destination::keyLooksStale(Date now) const {
    if (!spec().sessionKeys) return false;
    return !keyUpdatedAt || now.timeIntervalSince(*keyUpdatedAt) > staleKeySeconds;
}

std::string_view actionTitle(Destination::SetupStep step) {
    switch (step) {
    case Destination::SetupStep::ready:
        return "Ready";
    case Destination::SetupStep::addKey:
        return "Add stream key";
    case Destination::SetupStep::addServer:
        return "Add server URL";
    case Destination::SetupStep::useSecureURL:
        return "Use rtmps:// address";
    case Destination::SetupStep::freshKey:
        return "Paste new key";
    }
    return "Ready";
}

} // namespace divezuz

std::size_t std::hash<divezuz::Destination>::operator()(const divezuz::Destination& d) const noexcept {
    std::size_t seed = 0;
    const auto feed = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const auto feedOptional = [&](const auto& optional, auto hashValue) {
        feed(optional.has_value());
        if (optional) feed(hashValue(*optional));
    };
    feed(std::hash<divezuz::Uuid>()(d.id));
    feed(std::hash<std::string_view>()(divezuz::toString(d.platform)));
    feed(std::hash<std::string>()(d.name));
    feed(std::hash<std::string>()(d.serverURL));
    feed(d.enabled);
    feed(std::hash<std::string_view>()(divezuz::toString(d.canvas)));
    feed(std::hash<std::string_view>()(divezuz::toString(d.codec)));
    feedOptional(d.maxKbps, std::hash<int>());
    feedOptional(d.keyUpdatedAt,
                 [](divezuz::Date date) { return std::hash<double>()(date.timeIntervalSinceReferenceDate); });
    feed(std::hash<int>()(d.audioTrack));
    feedOptional(d.audioKbps, std::hash<int>());
    return seed;
}
