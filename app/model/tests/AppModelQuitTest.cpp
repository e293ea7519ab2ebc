#include "ModelTestSupport.h"

#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "tests/support/NginxRtmp.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

TEST(AppModelQuit, WithoutASessionFinishesAtOnce) {
    ModelFixture f;
    AppModel& m = f.start();
    EXPECT_FALSE(m.recordingWaitingForVideo()) << "video reached the recorder";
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
    // Three seconds of pictures (30 a second) encoded for the file, however long a busy machine takes.
    const auto framesOut = [&] {
        const auto stats = m.session()->encoderStats();
        return stats.empty() ? 0 : stats[0].framesOut;
    };
    for (int i = 0; i < 1200 && framesOut() < 3 * 30; ++i) {
        std::this_thread::sleep_for(100ms);
        f.queue.advance(100ms);
    }
    ASSERT_GE(framesOut(), 3 * 30);

    int done = 0;
    m.finishForQuit([&] { ++done; });
    EXPECT_FALSE(m.isRecording()) << "the live state clears at once";
    EXPECT_FALSE(m.session());
    EXPECT_FALSE(f.power->held);
    EXPECT_EQ(f.telemetry->ends, std::vector<std::string>{"recording stopped"});
    // The queue's clock stands still meanwhile: the 5 s timer cannot be what ends it.
    for (int i = 0; i < 1200 && done == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        f.queue.runUntilIdle();
    }
    EXPECT_EQ(done, 1) << "the session's completion ends it before the 5 s timer";
    auto files = m.lastRecordings();
    // As the program does: the model goes right after the final step, which has joined the engine's threads;
    // the timer, run on the queue's clock, must not run the final step again.
    f.model.reset();
    f.queue.advance(6s);
    EXPECT_EQ(done, 1) << "the timer finds it done";
    ASSERT_EQ(files.size(), 1u);
    auto probe = probeMedia(files.front());
    EXPECT_TRUE(probe.ok);
    EXPECT_GT(probe.duration, 2);
}

namespace {

/// A sink on the engine's fan-out that, once armed, holds every packet until let go: a slow flush of
/// the last encoded frames, made as slow as the test needs.
class HoldingSink final : public PacketSink {
public:
    std::string sinkID() const override { return "test.holding"; }
    void enqueue(const std::shared_ptr<const EncodedPacket>&) override {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        ++holding_;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [this] { return released_; });
        --holding_;
    }
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false, released_ = false;
    int holding_ = 0;
};

} // namespace

TEST(AppModelQuitIntegration, ShutdownWaitsForARecordingStopStillFlushing) {
    ModelFixture f;
    AppModel& m = f.startRecordable();
    m.startRecording();
    auto sink = std::make_shared<HoldingSink>();
    m.engine().fanout().add(sink);
    ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(100ms);
        f.queue.advance(100ms);
    }

    // The encoder's last frames now flush slowly. They belong in the file, so the recording's stop
    // waits for them, and so does a quit that comes meanwhile.
    sink->arm();
    m.stopRecording();
    for (int i = 0; i < 200 && sink->holding() == 0; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_GT(sink->holding(), 0) << "the flush is still publishing into the engine";
    f.queue.runUntilIdle();
    EXPECT_TRUE(m.hasSession()) << "the recording is not finished before its tail is in";

    std::thread releaser([sink] {
        std::this_thread::sleep_for(1s);
        sink->release();
    });
    const auto started = std::chrono::steady_clock::now();
    m.shutdown();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(sink->holding(), 0) << "nothing of the session may still use the engine once shutdown returns";
    EXPECT_GE(waited, 900ms);
    releaser.join();
    f.model.reset();
}
