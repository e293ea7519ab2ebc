#pragma once
/// The lowest build that may still go live, as the maker's release document demands it.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>

namespace divezuz {

struct UpdateRequirement {
    /// Always a build number.
    std::string minimumBuild;
    /// The display version to name in messages; only ever a display version.
    std::optional<std::string> minimumVersion = std::nullopt;

    /// None when `minimumBuild` is not a build number; a `minimumVersion` that is not a display version is
    /// dropped.
    static std::optional<UpdateRequirement> make(std::string minimumBuild,
                                                 std::optional<std::string> minimumVersion = std::nullopt);

    friend bool operator==(const UpdateRequirement&, const UpdateRequirement&) = default;
};

/// "minimumBuild", and "minimumVersion" only when present.
nlohmann::json toJson(const UpdateRequirement& requirement);
/// The cached copy's reading: "minimumBuild" must be a string holding a build number, "minimumVersion" a
/// string, null or absent (a text that is not a display version is dropped); anything else fails.
std::expected<UpdateRequirement, std::string> decodeUpdateRequirement(const nlohmann::json& value);

} // namespace divezuz
