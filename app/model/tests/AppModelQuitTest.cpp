#include "ModelTestSupport.h"

#include "tests/support/NginxRtmp.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

TEST(AppModelQuit, WithoutASessionFinishesAtOnce) {
    ModelFixture f;
    AppModel& m = f.start();
    int done = 0;
    m.finishForQuit([&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(decodeSettingsFile(readText(f.folder / "settings.json"))) << "saved before the end";
    m.finishForQuit([&] { ++done; });
    EXPECT_EQ(done, 1) << "once";
}

TEST(AppModelQuitIntegration, QuittingWhileRecordingFinishesTheFileThenEnds) {
    ModelFixture f;
    AppModel& m = f.startRecordable();
    m.startRecording();
    ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        f.queue.advance(100ms);
    }

    int done = 0;
    m.finishForQuit([&] { ++done; });
    EXPECT_FALSE(m.isRecording()) << "the live state clears at once";
    EXPECT_FALSE(m.session());
    EXPECT_FALSE(f.power->held);
    EXPECT_EQ(f.telemetry->ends, std::vector<std::string>{"recording stopped"});
    for (int i = 0; i < 100 && done == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        f.queue.runUntilIdle();
    }
    EXPECT_EQ(done, 1) << "the session's completion ends it before the 5 s timer";
    auto files = m.lastRecordings();
    // As the program does: the model goes right after the final step; nothing may still use its engine.
    f.model.reset();
    std::this_thread::sleep_for(1s);
    f.queue.advance(6s);
    EXPECT_EQ(done, 1) << "the timer finds it done";
    ASSERT_EQ(files.size(), 1u);
    auto probe = probeMedia(files.front());
    EXPECT_TRUE(probe.ok);
    EXPECT_GT(probe.duration, 2);
}
