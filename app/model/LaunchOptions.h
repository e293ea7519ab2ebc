#pragma once
/// The developer and test switches of one run, read once from the command line before the model exists.

#include "platform/image/RendererChoice.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class UserDefaults;

struct LaunchOptions {
    /// "--help" or "-h": print the usage and exit.
    bool help = false;
    /// A scripted test run, without a window.
    std::optional<std::filesystem::path> scenarioPath;
    /// A throw-away run: settings and documents in a new private folder, stream keys in memory.
    bool fresh = false;
    /// A screen to open at start (see `routeEffect`).
    std::optional<std::string> route;
    /// Where a scripted run writes its statistics log; wins over the scenario's own "statsFile".
    std::optional<std::string> statsFile;
    std::optional<std::string> trustCAPath;
    bool noActivate = false;
    /// Shows the live indicators without streaming; the text is not interpreted (empty counts too).
    std::optional<std::string> fakeLive;
    /// A preview whose window is covered keeps counting as visible.
    bool forcePreview = false;
    /// Where a fresh run makes its folder (else the temporary folder).
    std::optional<std::filesystem::path> freshRoot;
    std::optional<std::string> snapshotDir;
    double snapshotDelay = 6.0;
    std::optional<std::string> snapshotName;
    std::optional<std::string> updateFeed;
    std::optional<std::string> frameDumpDir;
    std::optional<std::string> rehearsalCertPath;
    std::vector<double> frameDumpTimes;
    /// "--renderer auto|cpu|gpu": what draws the pictures in this run, over the setting.
    std::optional<RendererPreference> renderer;
    /// "-DivezuzAnalyticsDebug": usage statistics in debug mode.
    bool analyticsDebug = false;

    /// A scenario, a route or fresh defaults. Such a run never reads or writes the user's documents,
    /// settings, view state or stream keys, and plays no monitored sound.
    bool isScriptedRun() const { return fresh || scenarioPath || route; }

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

struct LaunchOptionsError {
    enum class Kind {
        unknown,
        repeated,
        missingValue,
        emptyValue,
        unexpectedValue,
        notANumber,
        notARenderer
    };
    Kind kind = Kind::unknown;
    std::string option;
    std::string message() const;
};

/// Reads `--name value` or `--name=value` (switches take no value); the first argument is the program.
/// Anything unknown, given twice, without its value or with a number that is not finite is refused,
/// so that a misspelt test switch cannot turn into a run against the user's real data.
std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(std::span<const std::string_view> args);
std::expected<LaunchOptions, LaunchOptionsError> parseLaunchOptions(int argc, const char* const* argv);

/// The option list printed for "--help" and after a refusal: the user's options first, the developer
/// and test switches apart under "For testing".
std::string launchUsage();

/// Sheets a route shows at start.
enum class LaunchSheet { onboarding, browserSource, cameraPicker, appAudioPicker, zaduda, zadudaEmpty };

/// What a route opens: the settings page the Settings window starts on ("general" unless the route names
/// another), and a sheet. Routes compare as whole, case-sensitive strings; anything else opens nothing.
struct RouteEffect {
    std::string_view settingsPane = "general";
    std::optional<LaunchSheet> sheet;
    friend bool operator==(const RouteEffect&, const RouteEffect&) = default;
};
RouteEffect routeEffect(const std::optional<std::string>& route);

/// Onboarding that was never completed opens at start, but in a scripted run only for its own route.
bool showsOnboardingAtStart(const LaunchOptions& launch, bool onboardingDone);

/// Where views keep their view state: the user's defaults file, or in a scripted run the store
/// "rurezov.fresh.view.json" beside it, emptied when it is opened.
std::filesystem::path viewDefaultsPath(const LaunchOptions& launch);
std::unique_ptr<UserDefaults> openViewDefaults(const LaunchOptions& launch);

} // namespace divezuz
