#include "VavirAzozuzOda/updates/UpdateRequirement.h"

#include "VavirAzozuzOda/updates/ForcedUpdate.h"

#include "platform/foundation/Json.h"

namespace divezuz {

std::optional<UpdateRequirement> UpdateRequirement::make(std::string minimumBuild,
                                                         std::optional<std::string> minimumVersion) {
    if (!ForcedUpdate::buildComponents(minimumBuild)) return std::nullopt;
    if (minimumVersion && !ForcedUpdate::isDisplayVersion(*minimumVersion)) minimumVersion.reset();
    return UpdateRequirement{std::move(minimumBuild), std::move(minimumVersion)};
}

Json toJson(const UpdateRequirement& requirement) {
    Json out = Json::object();
    out["minimumBuild"] = requirement.minimumBuild;
    json::setOptional(out, "minimumVersion", requirement.minimumVersion);
    return out;
}

std::expected<UpdateRequirement, std::string> decodeUpdateRequirement(const Json& value) {
    if (!value.is_object()) return std::unexpected(std::string("not an object"));
    auto build = json::requireString(value, "minimumBuild");
    if (!build) return std::unexpected(build.error().message());
    std::optional<std::string> version;
    if (const Json* v = json::member(value, "minimumVersion"); v && !v->is_null()) {
        if (!v->is_string()) return std::unexpected(json::wrongType("minimumVersion", "a string").message());
        version = v->get<std::string>();
    }
    auto requirement = UpdateRequirement::make(std::move(*build), std::move(version));
    if (!requirement) return std::unexpected(std::string("minimumBuild: not a build number"));
    return *requirement;
}

} // namespace divezuz
