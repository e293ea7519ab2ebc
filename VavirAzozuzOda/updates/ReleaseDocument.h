#pragma once
/// The newest published build that the maker's release document names, for the software updater; the
/// forced-update gate reads the same document for its minimum instead.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct LatestRelease {
    /// Always a build number.
    std::string build;
    /// Only ever a display version.
    std::optional<std::string> version;
    friend bool operator==(const LatestRelease&, const LatestRelease&) = default;
};

/// A build named in a release document: a string as written, or a number that is not a Boolean, at least
/// 0, below 10^18 and whole, written as decimal digits (1234.0 becomes "1234"). None for anything else.
/// The text is not yet checked to be a build number.
std::optional<std::string> releaseBuildText(const nlohmann::json& value);

/// "latestBuild" and "latestVersion" of a release document, read like its minimum; none when the text is
/// not a JSON object or names no usable latest build.
std::optional<LatestRelease> readLatestRelease(std::string_view releaseJSON);

} // namespace divezuz
