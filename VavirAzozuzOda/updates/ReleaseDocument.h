#pragma once
/// The newest published build that the maker's release document names, for the software updater; the
/// forced-update gate reads the same document for its minimum instead.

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

/// "latestBuild" and "latestVersion" of a release document, read like its minimum; none when the text is
/// not a JSON object or names no usable latest build.
std::optional<LatestRelease> readLatestRelease(std::string_view releaseJSON);

} // namespace divezuz
