#include "app/model/LaunchOptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace divezuz;

namespace {

std::expected<LaunchOptions, LaunchOptionsError> parse(std::vector<std::string_view> args) {
    args.insert(args.begin(), "divezuz");
    return parseLaunchOptions(std::span<const std::string_view>(args));
}

} // namespace

TEST(LaunchOptions, ReadsEveryOptionInBothSpellings) {
    auto options = parse({"--fresh", "--fresh-root", "/tmp/x", "--fake-live=Twitch", "--scenario", "s.json",
                          "--route=hotkeys"});
    ASSERT_TRUE(options) << options.error().message();
    EXPECT_TRUE(options->fresh);
    EXPECT_EQ(options->freshRoot, std::filesystem::path("/tmp/x"));
    EXPECT_EQ(options->fakeLive, "Twitch");
    EXPECT_EQ(options->scenarioPath, std::filesystem::path("s.json"));
    EXPECT_EQ(options->route, "hotkeys");
    EXPECT_TRUE(options->isTestLaunch());

    auto none = parse({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isTestLaunch());
    EXPECT_FALSE(none->fakeLive);
    EXPECT_TRUE(parse({"--route", "output"})->isTestLaunch());
}

TEST(LaunchOptions, RefusesUnknownMissingAndEmpty) {
    struct Row {
        std::vector<std::string_view> args;
        LaunchOptionsError::Kind kind;
        const char* message;
    };
    const Row rows[] = {
        {{"--frsh"}, LaunchOptionsError::Kind::unknown, "Unknown option --frsh"},
        {{"fresh"}, LaunchOptionsError::Kind::unknown, "Unknown option fresh"},
        {{"--fresh=yes"}, LaunchOptionsError::Kind::unknown, "Unknown option --fresh=yes"},
        {{"--route"}, LaunchOptionsError::Kind::missingValue, "The option --route needs a value"},
        {{"--scenario="},
         LaunchOptionsError::Kind::emptyValue,
         "The option --scenario needs a value that is not empty"},
        {{"--fresh", "--fresh-root", ""},
         LaunchOptionsError::Kind::emptyValue,
         "The option --fresh-root needs a value that is not empty"},
    };
    for (const auto& row : rows) {
        auto result = parse(row.args);
        ASSERT_FALSE(result) << row.message;
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().message(), row.message);
    }
}
