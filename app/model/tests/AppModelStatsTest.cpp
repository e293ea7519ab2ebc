/*
 * Drives the app model on a queue whose clock the tests advance by hand, and checks what its
 * periodic tick reports, how a recording ends when disk space, writes or the folder fail, and when
 * meter readings are published. The recording tests pair a real sleep with the same step of queue
 * time. They replace free space and file writes through test hooks, then wait for the finished
 * files before judging alerts. The meter test needs no model: it feeds one store a sequence of
 * readings in which later expectations build on earlier ones.
 */
#include "ModelTestSupport.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/recording/MovieFileWriter.h"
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

    // A second model whose queue is not advanced, so a memory figure here can't come from the
    // three-second timer.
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
    // Captured by reference, so assigning freeBytes later changes what the guard sees without
    // setting the override again.
    m.setFreeSpaceOverride([&] { return freeBytes; });
    m.startRecording();
    ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
    // Moves real and queue time together in 100 ms steps, so tick(2s) is 20 rounds. Advancing the
    // queue alone would leave threads that run on real time almost none of it.
    auto tick = [&](std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += 100ms) {
            std::this_thread::sleep_for(100ms);
            f.queue.advance(100ms);
        }
    };
    tick(2s);
    EXPECT_TRUE(m.isRecording());
    EXPECT_EQ(m.diskGuardState().kind, DiskStatus::Kind::ok);

    // 50 GB has read as ok and 1 GB must read as stop; the exact limit between them is not pinned
    // here.
    freeBytes = 1'000'000'000;
    tick(6s);
    EXPECT_FALSE(m.isRecording());
    EXPECT_EQ(m.diskGuardState().kind, DiskStatus::Kind::stop);
    // isRecording() turns false before the file is finished, so this polls for up to 20 s and
    // leaves as soon as a recording is listed.
    for (auto t = 0ms; t < 20s && m.lastRecordings().empty(); t += 100ms) {
        std::this_thread::sleep_for(100ms);
        f.queue.advance(100ms);
    }
    ASSERT_FALSE(m.lastRecordings().empty());
    // Said once the file is finished, when it is known to be.
    EXPECT_EQ(m.alertMessage(),
              "Recording stopped: the recordings disk is almost full. The file is finished and plays "
              "normally.");
    EXPECT_EQ(m.recordingCutShort(), "the recordings disk is almost full");
    EXPECT_TRUE(std::filesystem::exists(m.lastRecordings().front()));
    ASSERT_TRUE(m.summary()) << "a recording alone gets its summary";
    EXPECT_TRUE(m.summary()->outputs.empty());
}

// A recording the studio ended itself gets one alert, once its files are finished, that says why and what
// became of them; the model remembers it was cut short.
TEST(AppModelStatsIntegration, ARecordingCutShortSaysWhatBecameOfIt) {
    struct Row {
        const char* name;
        bool video;        ///< the canvas draws, so the recorder gets a file
        bool diskFull;     ///< the disk guard sees too little free space
        bool writeFails;   ///< writes fail as on a full disk after the first fragment
        bool removeFolder; ///< the recording folder is removed while the recorder writes, then the user stops
        const char* alert; ///< "{file}": the file kept; "{folder}": the recording folder
        // Takes the same marks as alert and is compared with recordingCutShort().
        const char* cutShort;
    };
    const Row rows[] = {
        {"guard, no file", false, true, false, false,
         "Recording stopped: the recordings disk is almost full. Nothing was recorded.",
         "the recordings disk is almost full"},
        {"write fails", true, false, true, false,
         "Recording failed: part 1 writer failed: No space left on device. What was recorded until then is "
         "kept in {file}.",
         "part 1 writer failed: No space left on device"},
        {"folder removed", true, false, false, true,
         "Recording failed: its folder {folder} was removed while the recording was written into it, and the "
         "file with it. None of what was recorded could be kept.",
         "its folder {folder} was removed while the recording was written into it, and the file with it"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ModelFixture f;
        AppModel& m = f.startRecordable();
        // With the compositor stopped before the recording starts, the recorder gets no file,
        // which leads to "Nothing was recorded".
        if (!row.video) m.engine().compositor().stop();
        // Too little space from the outset does not refuse the start: the assertion after
        // startRecording() still expects a running recording, which the guard then ends.
        std::optional<std::int64_t> freeBytes = row.diskFull ? 1'000'000'000 : 50'000'000'000;
        m.setFreeSpaceOverride([&] { return freeBytes; });
        const auto folder = m.recordingFolder();
        // Shared with the write hook, which keeps its own reference, and atomic because writes may
        // come from another thread.
        auto written = std::make_shared<std::atomic<std::int64_t>>(0);
        if (row.writeFails)
            MovieFileWriter::setWriteFaultForTesting(
                [folder, written](const std::filesystem::path& path, std::int64_t, std::size_t size) {
                    // The hook is static and sees other writers too, so paths outside this folder
                    // pass untouched. The total includes the write being judged: at 90,000 bytes,
                    // a write of 20,000 makes 110,000 and fails, and so does every later one,
                    // since the total never shrinks.
                    if (path.parent_path() != folder) return false;
                    return (*written += static_cast<std::int64_t>(size)) > 100'000;
                });
        // Keeps the text at every alert change, so an extra or interim alert shows up in the list
        // even if a later one replaces it.
        std::vector<std::optional<std::string>> alerts;
        const auto observer = m.addObserver([&](ChangeSet changes) {
            if (changes.contains(ModelChange::alert)) alerts.push_back(m.alertMessage());
        });
        m.startRecording();
        ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
        if (row.removeFolder) {
            auto written = [&] {
                // With an error code, a folder that can't be opened gives an empty range instead
                // of an exception and counts as not written yet.
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                    if (e.file_size(ec) > 0) return true;
                return false;
            };
            for (auto t = 0ms; t < 60s && !written(); t += 100ms) {
                std::this_thread::sleep_for(100ms);
                f.queue.advance(100ms);
            }
            ASSERT_TRUE(written());
            // Removed once a file holds data, so this row tests losing a recording and not one
            // that never began.
            std::filesystem::remove_all(folder);
            m.stopRecording();
        }
        // Otherwise the studio stops the recording by itself; the user never does.
        for (auto t = 0ms; t < 60s && (m.isRecording() || m.pendingRecordingStops() > 0); t += 100ms) {
            // The loop waits for pending stops as well, because the alert under test comes after
            // the files are finished.
            std::this_thread::sleep_for(100ms);
            f.queue.advance(100ms);
        }
        // An empty function clears the hook, which would otherwise carry over into the next row.
        MovieFileWriter::setWriteFaultForTesting({});
        // The observer refers to alerts, which is destroyed before the model at the end of the
        // round.
        m.removeObserver(observer);
        EXPECT_FALSE(m.isRecording());
        EXPECT_EQ(m.pendingRecordingStops(), 0);
        // Puts the real paths in place of the marks. This must run after the wait, as {file} comes
        // from lastRecordings().
        auto filled = [&](std::string text) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{folder}", folder.string()},
                  {"{file}", m.lastRecordings().empty() ? "" : m.lastRecordings().front().string()}})
                for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                    text.replace(at, mark.size(), value);
            return text;
        };
        EXPECT_EQ(alerts, (std::vector<std::optional<std::string>>{filled(row.alert)}))
            << "one alert, the true one";
        EXPECT_EQ(m.recordingCutShort(), filled(row.cutShort));
        // Of the three rows, the failed write alone leaves a file behind.
        EXPECT_EQ(m.lastRecordings().empty(), !row.video || row.removeFolder);
    }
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
    // Starting at a peak of -12, a move of 0.2 to -11.8 is held back while a move of 0.25 goes
    // out, so the threshold lies between them. A change of the clipped flag is published with no
    // movement at all.
    for (const auto& row : {Row{0.2, false, false}, Row{0.25, false, true}, Row{0, true, true}}) {
        MeterReading moved = store.reading(mic);
        moved.peak[0] += row.peakMove;
        moved.clipped = row.clipped;
        EXPECT_EQ(store.publish({{mic, moved}}, std::vector<MeterReading>(6)), row.published) << row.peakMove;
    }
    EXPECT_EQ(store.reading(Uuid::random()), MeterReading::silent());
    // The source's reading is the stored one, so the drop from six tracks to five is the sole
    // difference.
    EXPECT_TRUE(store.publish({{mic, store.reading(mic)}}, std::vector<MeterReading>(5)))
        << "track count changed";
}
