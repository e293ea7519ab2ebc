// The helpers a test starts, and their folders, go away with a test process that is killed outright.
#include "tests/support/KeyringSession.h"

#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* reportVariable = "DIVEZUZ_HELPER_REPORT";

/// Processes of process group `group` that have not exited (zombies left to an init that does not reap
/// count as gone).
int livingInGroup(pid_t group) {
    int living = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z' && state != 'X') ++living;
    }
    return living;
}

// Runs twice: in the test process it starts a copy of this executable that runs it in the helper role,
// waits for that copy's helpers, kills the copy with SIGKILL and checks nothing of it is left.
TEST(HelperCleanupIntegration, AKilledTestLeavesNoHelperAndNoFolder) {
    if (!testing::haveProgram("nginx") || !testing::haveProgram("dbus-daemon") ||
        !testing::haveProgram("gnome-keyring-daemon"))
        GTEST_SKIP() << "no nginx, dbus-daemon or gnome-keyring-daemon";

    if (const char* report = std::getenv(reportVariable)) {
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{false, "live", false});
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        testing::KeyringSession keyring;
        std::ofstream out(std::string(report) + ".part");
        out << nginx.pid() << ' ' << nginx.dir().string() << '\n';
        for (auto pid : keyring.pids())
            out << pid << ' ' << keyring.dir().string() << '\n';
        out.close();
        fs::rename(std::string(report) + ".part", report);
        for (;;)
            ::pause(); // until the test process kills us
    }

    testing::TempDir dir("divezuz-helper-cleanup");
    const auto report = dir / "report";
    const auto self = fs::read_symlink("/proc/self/exe");
    testing::Process child({self.string(), "--gtest_filter=HelperCleanupIntegration.*"},
                           {{reportVariable, report.string()}}, dir / "child.log");
    for (int i = 0; i < 600 && !fs::exists(report) && child.running(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(report)) << testing::readFile(dir / "child.log");

    std::vector<std::pair<pid_t, fs::path>> helpers;
    std::istringstream lines(testing::readFile(report));
    pid_t pid;
    std::string folder;
    while (lines >> pid >> folder)
        helpers.emplace_back(pid, folder);
    ASSERT_EQ(helpers.size(), 3u);
    for (const auto& [helper, where] : helpers) {
        ASSERT_GT(helper, 0);
        ASSERT_GT(livingInGroup(helper), 0) << "helper " << helper << " runs";
        ASSERT_TRUE(fs::exists(where));
    }

    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    child.wait(5s);

    auto leftOver = [&] {
        int n = 0;
        for (const auto& [helper, where] : helpers)
            n += livingInGroup(helper) + (fs::exists(where) ? 1 : 0);
        return n;
    };
    for (int i = 0; i < 200 && leftOver() > 0; ++i)
        std::this_thread::sleep_for(50ms);
    for (const auto& [helper, where] : helpers) {
        EXPECT_EQ(livingInGroup(helper), 0) << "helper " << helper << " outlived the killed test";
        EXPECT_FALSE(fs::exists(where)) << where << " outlived the killed test";
    }
}

} // namespace
} // namespace divezuz
