#pragma once
/// The command-line options of one run, read once before the model exists.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace divezuz {

struct LaunchOptions {
    /// A throw-away run: settings and documents in a new private folder, stream keys in memory.
    bool fresh = false;
    /// Where a fresh run makes its folder (else the temporary folder).
    std::optional<std::filesystem::path> freshRoot;
    /// Shows the live indicators with this label without streaming.
    std::optional<std::string> fakeLive;
    /// A scripted test run.
    std::optional<std::filesystem::path> scenarioPath;
    /// A settings page to open at start ("output", "hotkeys"…).
    std::optional<std::string> route;

    /// A run that must not play monitored audio or otherwise reach past the test.
    bool isTestLaunch() const { return fresh || scenarioPath || route; }
};

struct LaunchOptionsError {
    std::string option;
    enum class Kind { unknown, missingValue, emptyValue } kind = Kind::unknown;
    std::string message() const;
};

/// Reads `--name value` or `--name=value`; the first argument is the program and is skipped.
/// An option this program does not know is refused rather than ignored, so that a misspelt test
/// switch cannot turn into a run against the user's real data.
std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(std::span<const std::string_view> args);
std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(int argc, const char* const* argv);

} // namespace divezuz
