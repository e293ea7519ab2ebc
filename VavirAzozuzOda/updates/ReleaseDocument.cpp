/*
 * Reads the newest build and its optional version from a release document, using the forced-update
 * rules for what counts as a number.
 */
#include "VavirAzozuzOda/updates/ReleaseDocument.h"

#include "VavirAzozuzOda/updates/ForcedUpdate.h"
#include "VavirAzozuzOda/updates/UpdatesJson.h"

#include "platform/foundation/Json.h"

namespace divezuz {

std::optional<LatestRelease> readLatestRelease(std::string_view releaseJSON) {
    auto document = json::parse(releaseJSON);
    if (!document || !document->is_object()) return std::nullopt;
    const Json* build = json::member(*document, "latestBuild");
    if (!build) return std::nullopt;
    auto text = releaseBuildText(*build);
    if (!text || !ForcedUpdate::buildComponents(*text)) return std::nullopt;
    LatestRelease release{*text, json::readOptionalString(*document, "latestVersion")};
    // A malformed version is dropped on its own, because the build is still usable without it.
    if (release.version && !ForcedUpdate::isDisplayVersion(*release.version)) release.version.reset();
    return release;
}

} // namespace divezuz
