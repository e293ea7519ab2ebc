#pragma once
/// Tries a plug-in in a fresh helper process before the studio loads it: instantiate, blocks of odd
/// and full length of silence and noise, a state save. A crash, a hang or output that is not a number
/// then costs the helper, not the studio. Results are kept per plug-in and bundle version.

#include <chrono>
#include <optional>
#include <string>

namespace divezuz::PluginTrial {

/// None when the plug-in passed (or could not even start, which loading in process reports by
/// itself); otherwise why it failed. Runs a trial only when no result for this bundle is kept.
std::optional<std::string> run(const std::string& uri,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
/// A kept failure, without running anything.
std::optional<std::string> knownFailure(const std::string& uri);

/// The helper's name: it lives in "libexec" beside or above the folder of the running program.
inline constexpr const char* helperName = "divezuz-plugin-trial";
/// The helper's work, in the helper's only thread: tries `uri` and returns the exit status that tells
/// the studio how it went.
int runHere(const std::string& uri);
} // namespace divezuz::PluginTrial
