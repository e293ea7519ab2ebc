#include "VavirAzozuzOda/updates/ReleaseDocument.h"

#include "VavirAzozuzOda/updates/ForcedUpdate.h"

#include "platform/foundation/Json.h"

#include <cmath>

namespace divezuz {

std::optional<std::string> releaseBuildText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n < 1'000'000'000'000'000'000ull) return std::to_string(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0 && n < 1'000'000'000'000'000'000ll) return std::to_string(n);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (d >= 0 && d < 1e18 && std::trunc(d) == d) return std::to_string(static_cast<std::int64_t>(d));
    }
    return std::nullopt;
}

std::optional<LatestRelease> readLatestRelease(std::string_view releaseJSON) {
    auto document = json::parse(releaseJSON);
    if (!document || !document->is_object()) return std::nullopt;
    const Json* build = json::member(*document, "latestBuild");
    if (!build) return std::nullopt;
    auto text = releaseBuildText(*build);
    if (!text || !ForcedUpdate::buildComponents(*text)) return std::nullopt;
    LatestRelease release{*text, json::readOptionalString(*document, "latestVersion")};
    if (release.version && !ForcedUpdate::isDisplayVersion(*release.version)) release.version.reset();
    return release;
}

} // namespace divezuz
