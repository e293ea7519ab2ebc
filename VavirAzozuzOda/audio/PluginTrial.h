#pragma once
/// Tries a plug-in in a fresh helper process before the studio loads it: instantiate, blocks of odd
/// and full length of silence and noise, a state save. A crash, a hang or output that is not a number
/// then costs the helper, not the studio. Results are kept per plug-in and bundle version.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace divezuz::PluginTrial {

/// None when the plug-in passed (or could not even start, which loading in process reports by
/// itself); otherwise why it failed. Runs a trial only when no result for this bundle is kept. Without a
/// helper to run it in (missing, or it cannot be started) no trial runs and nothing is held against the
/// plug-in: that is said once in the log.
std::optional<std::string> run(const std::string& uri,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
/// A kept failure, without running anything.
std::optional<std::string> knownFailure(const std::string& uri);

/// The helper's name: it lives in "libexec" beside or above the folder of the running program.
inline constexpr const char* helperName = "divezuz-plugin-trial";
/// Runs trials with `helper` in place of the one found beside the program (none: that one again), and
/// forgets every kept result (tests).
void useHelperForTesting(std::optional<std::filesystem::path> helper);
/// The helper's work, in the helper's only thread: tries `uri` and returns the exit status that tells
/// the studio how it went.
int runHere(const std::string& uri);
} // namespace divezuz::PluginTrial
