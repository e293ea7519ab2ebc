#include "ModelTestSupport.h"

#include "VavirAzozuzOda/session/StreamSession.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

TEST(AppModelStats, FirstTickAfterThreeSecondsAndAtOnceForTheStatsView) {
    ModelFixture f;
    AppModel& m = f.start();
    f.queue.advance(2900ms);
    EXPECT_EQ(m.memoryMB(), 0) << "no tick yet";
    f.queue.advance(200ms);
    EXPECT_GT(m.memoryMB(), 0);

    ModelFixture g;
    AppModel& n = g.start();
    n.setStatsPanelVisible(true);
    EXPECT_GT(n.memoryMB(), 0) << "the view coming on screen ticks at once";
    EXPECT_TRUE(n.outputStats().empty());
}

TEST(AppModelStatsIntegration, DiskAlmostFullStopsTheRecording) {
    ModelFixture f;
    AppModel& m = f.startRecordable();

    std::optional<std::int64_t> freeBytes = 50'000'000'000;
    m.setFreeSpaceOverride([&] { return freeBytes; });
    m.startRecording();
    ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
    auto tick = [&](std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += 100ms) {
            std::this_thread::sleep_for(100ms);
            f.queue.advance(100ms);
        }
    };
    tick(2s);
    EXPECT_TRUE(m.isRecording());
    EXPECT_EQ(m.diskGuardState().kind, DiskStatus::Kind::ok);

    freeBytes = 1'000'000'000;
    tick(6s);
    EXPECT_FALSE(m.isRecording());
    EXPECT_EQ(m.diskGuardState().kind, DiskStatus::Kind::stop);
    EXPECT_EQ(m.alertMessage(),
              "Recording stopped: the recordings disk is almost full. The file is finished and plays "
              "normally.");
    for (auto t = 0ms; t < 20s && m.lastRecordings().empty(); t += 100ms) {
        std::this_thread::sleep_for(100ms);
        f.queue.advance(100ms);
    }
    ASSERT_FALSE(m.lastRecordings().empty());
    EXPECT_TRUE(std::filesystem::exists(m.lastRecordings().front()));
    ASSERT_TRUE(m.summary()) << "a recording alone gets its summary";
    EXPECT_TRUE(m.summary()->outputs.empty());
}

TEST(MeterStore, PublishesOnlyWhatMovedEnough) {
    MeterStore store;
    Uuid mic = Uuid::random();
    MeterReading quiet;
    EXPECT_FALSE(store.publish({}, std::vector<MeterReading>(6))) << "silence equals silence";
    EXPECT_TRUE(store.publish({{mic, quiet}}, std::vector<MeterReading>(6))) << "a new source";
    EXPECT_FALSE(store.publish({{mic, quiet}}, std::vector<MeterReading>(6)));

    MeterReading loud;
    loud.peak = {-12, -12};
    loud.rms = {-20, -20};
    loud.hold = {-12, -12};
    EXPECT_TRUE(store.publish({{mic, loud}}, std::vector<MeterReading>(6))) << "finite against silence";
    struct Row {
        double peakMove;
        bool clipped;
        bool published;
    };
    for (const auto& row : {Row{0.2, false, false}, Row{0.25, false, true}, Row{0, true, true}}) {
        MeterReading moved = store.reading(mic);
        moved.peak[0] += row.peakMove;
        moved.clipped = row.clipped;
        EXPECT_EQ(store.publish({{mic, moved}}, std::vector<MeterReading>(6)), row.published) << row.peakMove;
    }
    EXPECT_EQ(store.reading(Uuid::random()), MeterReading::silent());
    EXPECT_TRUE(store.publish({{mic, store.reading(mic)}}, std::vector<MeterReading>(5)))
        << "track count changed";
}
