#pragma once
/// The lowest build that may still go live, as the maker's release document demands it.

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

} // namespace divezuz
