// The logind inhibitor while live: against logind mocked on a private system bus, and without logind.
#include "app/system/LogindPowerActivity.h"

#include "platform/log/LogSink.h"
#include "tests/support/DBusMock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// The mock's inhibitor list as dbus-send prints it.
std::string inhibitors(DBusMock& logind) {
    return logind.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors").output;
}

// Each search resumes one character past the last hit, so overlapping matches would count as well;
// "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

/// logind forgets an inhibitor once its descriptor is closed, a moment later.
bool eventually(const std::function<bool()>& condition) {
    // At most 100 tries with 50 ms between them, so about five seconds plus the time the condition
    // itself takes.
    for (int i = 0; i < 100; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace

TEST(SystemServicesPowerIntegration, OneInhibitorFromBeginToEnd) {
    if (!haveDBusMock()) GTEST_SKIP() << "no python3-dbusmock";
    DBusMock logind("logind", "org.freedesktop.login1");
    ASSERT_TRUE(logind.ok()) << logind.error();
    LogindPowerActivity power({logind.address()});
    EXPECT_EQ(count(inhibitors(logind), "Divezuz"), 0);

    power.begin("Divezuz is live or recording");
    power.begin("a second reason is ignored");
    EXPECT_TRUE(power.isActive());
    auto list = inhibitors(logind);
    // The name stands once as the holder and once in the first reason. A second inhibitor would
    // add its holder again and make it 3, even though the second reason lacks the name.
    EXPECT_EQ(count(list, "Divezuz"), 2) << "who and why of one inhibitor: " << list;
    // The quotes are part of the search, so the whole argument has to be exactly this and not
    // merely contain it.
    EXPECT_EQ(count(list, "\"sleep:idle\""), 1) << list;
    EXPECT_EQ(count(list, "\"block\""), 1) << list;
    EXPECT_EQ(count(list, "a second reason"), 0) << list;

    power.end();
    EXPECT_FALSE(power.isActive());
    EXPECT_TRUE(eventually([&] { return count(inhibitors(logind), "Divezuz") == 0; })) << inhibitors(logind);
    // A second end() with nothing held; the test only needs it to return normally.
    power.end();

    {
        // No end() here: leaving the scope has to release the inhibitor through the destructor
        // alone.
        LogindPowerActivity dropped({logind.address()});
        dropped.begin("held when its owner goes");
        EXPECT_EQ(count(inhibitors(logind), "held when"), 1);
    }
    EXPECT_TRUE(eventually([&] { return count(inhibitors(logind), "Divezuz") == 0; }));
}

TEST(SystemServicesPower, WithoutLogindNothingIsHeldAndThatIsLoggedOnce) {
    TempDir dir("divezuz-no-logind");
    std::vector<std::string> logged;
    setLogCaptureForTesting([&](const LogRecord& record) { logged.emplace_back(record.message); });
    LogindPowerActivity power({"unix:path=" + (dir / "no-bus").string()});
    power.begin("live");
    EXPECT_FALSE(power.isActive());
    power.end();
    power.begin("live again");
    EXPECT_FALSE(power.isActive());
    // Removed before the assertions because the capture refers to the local `logged`, and a
    // failing ASSERT leaves the test at once.
    setLogCaptureForTesting({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("No logind inhibitor"), std::string::npos) << logged[0];
}
