#pragma once
/// Tries a plug-in in a child process before the studio loads it: instantiate, blocks of odd and
/// full length of silence and noise, a state save. A crash, a hang or output that is not a number
/// then costs the child, not the studio. Results are kept per plug-in and bundle version.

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

} // namespace divezuz::PluginTrial
