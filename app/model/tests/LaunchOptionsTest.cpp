#include "app/model/LaunchOptions.h"

#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace divezuz;

namespace {

std::expected<LaunchOptions, LaunchOptionsError> parse(std::vector<std::string_view> args) {
    args.insert(args.begin(), "divezuz");
    return parseLaunchOptions(std::span<const std::string_view>(args));
}

} // namespace

TEST(LaunchOptions, ReadsEveryOptionInBothSpellings) {
    LaunchOptions expected;
    expected.scenarioPath = "s.json";
    expected.fresh = true;
    expected.route = "settingsAudio";
    expected.statsFile = "run.jsonl";
    expected.trustCAPath = "ca.pem";
    expected.noActivate = true;
    expected.fakeLive = "Twitch";
    expected.forcePreview = true;
    expected.freshRoot = "/tmp/x";
    expected.snapshotDir = "shots";
    expected.snapshotDelay = 2.5;
    expected.snapshotName = "main";
    expected.updateFeed = "https://example.invalid/feed";
    expected.frameDumpDir = "frames";
    expected.rehearsalCertPath = "cert.der";
    expected.frameDumpTimes = {1, 2.5, 10};
    expected.analyticsDebug = true;
    expected.renderer = RendererPreference::cpu;

    auto spaced = parse({"--scenario",
                         "s.json",
                         "--fresh",
                         "--route",
                         "settingsAudio",
                         "--stats-file",
                         "run.jsonl",
                         "--trust-ca",
                         "ca.pem",
                         "--no-activate",
                         "--fake-live",
                         "Twitch",
                         "--force-preview",
                         "--fresh-root",
                         "/tmp/x",
                         "--snapshot-dir",
                         "shots",
                         "--snapshot-delay",
                         "2.5",
                         "--snapshot-name",
                         "main",
                         "--update-feed",
                         "https://example.invalid/feed",
                         "--frame-dump-dir",
                         "frames",
                         "--rehearsal-cert",
                         "cert.der",
                         "--frame-dump-times",
                         "1,2.5,10",
                         "--renderer",
                         "cpu",
                         "-DivezuzAnalyticsDebug"});
    ASSERT_TRUE(spaced) << spaced.error().message();
    EXPECT_EQ(*spaced, expected);

    auto joined = parse({"--scenario=s.json", "--fresh", "--route=settingsAudio", "--stats-file=run.jsonl",
                         "--trust-ca=ca.pem", "--no-activate", "--fake-live=Twitch", "--force-preview",
                         "--fresh-root=/tmp/x", "--snapshot-dir=shots", "--snapshot-delay=2.5",
                         "--snapshot-name=main", "--update-feed=https://example.invalid/feed",
                         "--frame-dump-dir=frames", "--rehearsal-cert=cert.der",
                         "--frame-dump-times=1,2.5,10", "--renderer=cpu", "-DivezuzAnalyticsDebug"});
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(*joined, expected);

    auto none = parse({});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, LaunchOptions{});
    EXPECT_EQ(none->snapshotDelay, 6.0);
    // The text of fake live is never read: empty still turns it on.
    EXPECT_EQ(parse({"--fake-live="})->fakeLive, "");
    EXPECT_EQ(parse({"--renderer", "auto"})->renderer, RendererPreference::automatic);
    EXPECT_EQ(parse({"--renderer=gpu"})->renderer, RendererPreference::gpu);
}

TEST(LaunchOptions, RefusesWithTheReason) {
    using K = LaunchOptionsError::Kind;
    struct Row {
        std::vector<std::string_view> args;
        K kind;
        const char* message;
    };
    const Row rows[] = {
        {{"--frsh"}, K::unknown, "Unknown option --frsh"},
        {{"fresh"}, K::unknown, "Unknown option fresh"},
        {{"-divezuzanalyticsdebug"}, K::unknown, "Unknown option -divezuzanalyticsdebug"},
        {{"--fresh", "--fresh"}, K::repeated, "The option --fresh is given more than once"},
        {{"--route", "a", "--route=b"}, K::repeated, "The option --route is given more than once"},
        {{"-DivezuzAnalyticsDebug", "-DivezuzAnalyticsDebug"},
         K::repeated,
         "The option -DivezuzAnalyticsDebug is given more than once"},
        {{"--route"}, K::missingValue, "The option --route needs a value"},
        {{"--stats-file", "--fresh"}, K::missingValue, "The option --stats-file needs a value"},
        {{"--scenario="}, K::emptyValue, "The option --scenario needs a value that is not empty"},
        {{"--fresh-root", ""}, K::emptyValue, "The option --fresh-root needs a value that is not empty"},
        {{"--fresh=yes"}, K::unexpectedValue, "The option --fresh takes no value"},
        {{"--no-activate="}, K::unexpectedValue, "The option --no-activate takes no value"},
        {{"--snapshot-delay", "soon"},
         K::notANumber,
         "The option --snapshot-delay needs finite numbers of seconds, not below zero for a delay"},
        {{"--snapshot-delay=inf"}, K::notANumber, nullptr},
        {{"--snapshot-delay=nan"}, K::notANumber, nullptr},
        {{"--snapshot-delay=-1"}, K::notANumber, nullptr},
        {{"--frame-dump-times", "1,x"}, K::notANumber, nullptr},
        {{"--frame-dump-times", "1,,2"}, K::notANumber, nullptr},
        {{"--frame-dump-times", "1e400"}, K::notANumber, nullptr},
        {{"--renderer", "vulkan"}, K::notARenderer, "The option --renderer takes auto, cpu or gpu"},
        {{"--renderer=GPU"}, K::notARenderer, nullptr},
        {{"--renderer="}, K::emptyValue, nullptr},
        {{"--renderer"}, K::missingValue, nullptr},
    };
    for (const auto& row : rows) {
        auto result = parse(row.args);
        ASSERT_FALSE(result) << row.args.front();
        EXPECT_EQ(result.error().kind, row.kind) << row.args.front();
        if (row.message) {
            EXPECT_EQ(result.error().message(), row.message);
        }
    }
    EXPECT_NE(launchUsage().find("--frame-dump-times S,S,..."), std::string::npos);
    EXPECT_NE(launchUsage().find("-DivezuzAnalyticsDebug"), std::string::npos);
    EXPECT_NE(launchUsage().find("--renderer auto|cpu|gpu"), std::string::npos);
}

TEST(LaunchOptions, HelpAndItsUsage) {
    for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--help"}, {"-h"}}) {
        auto result = parse(args);
        ASSERT_TRUE(result) << args.front();
        EXPECT_TRUE(result->help);
        EXPECT_FALSE(result->isScriptedRun());
    }
    EXPECT_FALSE(parse({"-h", "--help"}));
    EXPECT_FALSE(parse({"--help=yes"}));
    // The user's options come first; every test switch is listed only below "For testing".
    const std::string usage = launchUsage();
    const auto testing = usage.find("\nFor testing:\n");
    ASSERT_NE(testing, std::string::npos);
    const auto help = usage.find("-h, --help");
    ASSERT_NE(help, std::string::npos);
    EXPECT_LT(help, testing);
    for (std::string_view option : {"--scenario", "--fresh", "--route", "--fake-live", "--trust-ca",
                                    "--snapshot-dir", "-DivezuzAnalyticsDebug"})
        EXPECT_GT(usage.find(option), testing) << option;
}

TEST(LaunchOptions, ScriptedRunRule) {
    struct Row {
        std::vector<std::string_view> args;
        bool scripted;
    };
    const Row rows[] = {
        {{}, false},
        {{"--fake-live=Demo", "--force-preview", "--stats-file", "s"}, false},
        {{"--fresh"}, true},
        {{"--route", "nowhere"}, true},
        {{"--scenario", "run.json"}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(parse(row.args)->isScriptedRun(), row.scripted)
            << (row.args.empty() ? "" : row.args.front());
}

TEST(LaunchOptions, Routes) {
    struct Row {
        std::optional<std::string> route;
        std::string_view pane;
        std::optional<LaunchSheet> sheet;
    };
    const Row rows[] = {
        {std::nullopt, "general", std::nullopt},
        {"onboarding", "general", LaunchSheet::onboarding},
        {"settings", "general", std::nullopt},
        {"settingsGeneral", "general", std::nullopt},
        {"settingsOutput", "output", std::nullopt},
        {"settingsAudio", "audio", std::nullopt},
        {"settingsRecording", "recording", std::nullopt},
        {"hotkeys", "hotkeys", std::nullopt},
        {"accounts", "accounts", std::nullopt},
        {"settingsAdvanced", "advanced", std::nullopt},
        {"testServers", "advanced", std::nullopt},
        {"settingsPrivacy", "privacy", std::nullopt},
        {"about", "about", std::nullopt},
        {"browserSheet", "general", LaunchSheet::browserSource},
        {"cameraPicker", "general", LaunchSheet::cameraPicker},
        {"appAudioPicker", "general", LaunchSheet::appAudioPicker},
        {"zaduda", "general", LaunchSheet::zaduda},
        {"zadudaEmpty", "general", LaunchSheet::zadudaEmpty},
        {"SettingsAudio", "general", std::nullopt},
        {"settingsAudio ", "general", std::nullopt},
    };
    for (const auto& row : rows) {
        auto effect = routeEffect(row.route);
        EXPECT_EQ(effect.settingsPane, row.pane) << row.route.value_or("none");
        EXPECT_EQ(effect.sheet, row.sheet) << row.route.value_or("none");
    }

    LaunchOptions plain, scripted, onboarding;
    scripted.fresh = true;
    onboarding.route = "onboarding";
    EXPECT_TRUE(showsOnboardingAtStart(plain, false));
    EXPECT_FALSE(showsOnboardingAtStart(plain, true));
    EXPECT_FALSE(showsOnboardingAtStart(scripted, false));
    EXPECT_TRUE(showsOnboardingAtStart(onboarding, false));
}

TEST(LaunchOptions, ScriptedRunsKeepViewStateApartAndStartItEmpty) {
    divezuz::testing::TempDir dir("divezuz-view-defaults");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    LaunchOptions plain, scripted;
    scripted.route = "settingsAudio";
    EXPECT_EQ(viewDefaultsPath(plain), UserDefaults::defaultPath());
    EXPECT_EQ(viewDefaultsPath(scripted),
              UserDefaults::defaultPath().parent_path() / "rurezov.fresh.view.json");

    (void)openViewDefaults(scripted)->setString("rail.panel", "chat");
    (void)openViewDefaults(plain)->setString("rail.panel", "mixer");
    EXPECT_FALSE(openViewDefaults(scripted)->string("rail.panel")) << "emptied at every scripted start";
    EXPECT_EQ(openViewDefaults(plain)->string("rail.panel"), "mixer") << "the user's own store is kept";
    ::unsetenv("XDG_CONFIG_HOME");
}
