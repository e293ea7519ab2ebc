/*
 * Creates a requirement only around a valid build number, so later comparisons can rely on it.
 */
#include "VavirAzozuzOda/updates/UpdateRequirement.h"

#include "VavirAzozuzOda/updates/ForcedUpdate.h"

namespace divezuz {

std::optional<UpdateRequirement> UpdateRequirement::make(std::string minimumBuild,
                                                         std::optional<std::string> minimumVersion) {
    if (!ForcedUpdate::buildComponents(minimumBuild)) return std::nullopt;
    // A malformed version does not void the requirement, since the build is valid without it.
    if (minimumVersion && !ForcedUpdate::isDisplayVersion(*minimumVersion)) minimumVersion.reset();
    return UpdateRequirement{std::move(minimumBuild), std::move(minimumVersion)};
}

} // namespace divezuz
