#include "app/model/Settings.h"

#include "platform/foundation/Json.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace divezuz;
using namespace divezuz::testing;

// The real command: the model, the engine on the CPU renderer, the test-signal collection.
TEST(HeadlessRunIntegration, FreshFolderRendersAppliesAndSaves) {
    TempDir root("divezuz-headless");
    auto result = run({DIVEZUZ_HEADLESS, "--fresh", "--fresh-root", root.path().string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The report is the one line of JSON; log lines may surround it.
    std::string reportLine;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("{\"")) reportLine = line;
    auto report = json::parse(reportLine);
    ASSERT_TRUE(report) << result.output;
    EXPECT_EQ((*report)["collection"], "Main");
    EXPECT_EQ((*report)["scenes"][0], "Main");
    EXPECT_GT((*report)["framesRendered"]["landscape"].template get<int>(), 0);
    EXPECT_GT((*report)["framesRendered"]["vertical"].template get<int>(), 0);
    EXPECT_EQ((*report)["programSize"], Json::array({1920, 1080}));
    std::filesystem::path folder = (*report)["folder"].template get<std::string>();
    EXPECT_EQ(folder.parent_path(), root.path());
    EXPECT_TRUE(folder.filename().string().starts_with("rurezov-fresh-"));
    auto settings = decodeSettingsFile([&] {
        std::ifstream in(folder / "settings.json");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, Settings{});

    auto refused = run({DIVEZUZ_HEADLESS, "--fresh", "--frsh-root", "/tmp"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.output.find("Unknown option --frsh-root"), std::string::npos) << refused.output;
}
