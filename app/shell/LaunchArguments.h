#pragma once
/// The command line of one run: the model's launch options plus the switches only the shell and the
/// test harness read. Anything unknown is refused with the usage text.

#include "app/model/LaunchOptions.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::shell {

/// Switches carried for the test harness; the studio itself acts only on `forcePreview`.
struct ShellOptions {
    std::optional<std::string> statsFile;
    std::optional<std::string> trustCAPath;
    bool noActivate = false;
    bool forcePreview = false;
    std::optional<std::string> snapshotDir;
    double snapshotDelay = 6.0;
    std::optional<std::string> snapshotName;
    std::optional<std::string> updateFeed;
    std::optional<std::string> frameDumpDir;
    std::optional<std::string> rehearsalCertPath;
    std::vector<double> frameDumpTimes;
    /// "-DivezuzAnalyticsDebug" anywhere on the line.
    bool analyticsDebug = false;
};

struct StudioLaunch {
    LaunchOptions model;
    ShellOptions shell;
};

struct LaunchArgumentError {
    std::string message;
};

std::expected<StudioLaunch, LaunchArgumentError> parseStudioArguments(std::span<const std::string_view> args);
std::expected<StudioLaunch, LaunchArgumentError> parseStudioArguments(int argc, const char* const* argv);

/// The usage text printed before exit code 2.
std::string usageText();

} // namespace divezuz::shell
