// The recording writer on real x264 and AAC packets, checked with ffprobe.
#include "VavirAzozuzOda/recording/RecordingWriter.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace divezuz {
namespace {

using testing::PacketRef;

class RecordingWriterTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }
    void SetUp() override {
        // The crash test's child half skips before the encode it would not use.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (name == "ChildRecordsUntilKilled" && !std::getenv("DIVEZUZ_RECORD_UNTIL_KILLED"))
            GTEST_SKIP() << "runs only as the crash test's child";
        if (!testing::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
        if (!media) media = new testing::EncodedMedia(testing::encodeMedia(12));
        ASSERT_FALSE(media->video.empty());
    }

    static std::vector<RecordedAudioTrack> twoTracks() {
        return {{TrackID::audio("A1"), "Track 1"}, {TrackID::audio("A2"), "Track 2"}};
    }
    std::shared_ptr<RecordingWriter> writer(SplitPolicy split = SplitPolicy::never(),
                                            std::vector<RecordedAudioTrack> tracks = twoTracks(),
                                            RecordingContainer container = RecordingContainer::mp4) {
        return RecordingWriter::make("t", RecordingWriterConfig(dir.path(), "Show", container,
                                                                TrackID::video("E1"), std::move(tracks), 2,
                                                                split));
    }
    /// The packets from `from` to `to` seconds after the origin, in decode order.
    static std::vector<PacketRef> span(double from, double to) {
        std::vector<PacketRef> out;
        for (const auto& p : media->merged()) {
            const double t = p->dts.seconds() - 1000.0;
            if (t >= from - 1e-9 && t < to - 1e-9) out.push_back(p);
        }
        return out;
    }
    static void feed(RecordingWriter& w, const std::vector<PacketRef>& packets) {
        for (const auto& p : packets)
            w.enqueue(p);
    }

    static testing::EncodedMedia* media;
    testing::TempDir dir{"divezuz-recording"};
};
testing::EncodedMedia* RecordingWriterTest::media = nullptr;

TEST_F(RecordingWriterTest, OneFileWithTitledTracksStartingAtZero) {
    auto w = writer();
    feed(*w, span(0, 6));
    // A packet of a track the recording does not know never reaches the file.
    w->enqueue(std::make_shared<const EncodedPacket>(TrackID::audio("X"), MediaTime::make(1001, 1),
                                                     MediaTime::make(1001, 1), MediaTime::make(1, 50), true,
                                                     Bytes{1, 2, 3}));
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir / "Show.mp4");
    auto probe = testing::probeFile(files[0], true);
    ASSERT_TRUE(probe.ok) << probe.errors;
    EXPECT_EQ(probe.errors, "");
    ASSERT_EQ(probe.tracks.size(), 3u);
    EXPECT_EQ(probe.tracks[0].codec, "h264");
    EXPECT_EQ(probe.tracks[0].packets, 180);
    EXPECT_NEAR(probe.tracks[0].start, 0, 1e-6);
    for (int t = 1; t <= 2; ++t) {
        EXPECT_EQ(probe.tracks[t].codec, "aac");
        EXPECT_EQ(probe.tracks[t].title, "Track " + std::to_string(t));
        EXPECT_NEAR(probe.tracks[t].start, 0, 1.0 / 30);
        EXPECT_NEAR(probe.tracks[t].duration, 6, 1.0 / 30);
    }
    EXPECT_NEAR(probe.duration, 6, 1.0 / 30);
    const auto stats = w->stats();
    EXPECT_TRUE(stats.isFinished);
    EXPECT_FALSE(stats.isRecording);
    EXPECT_EQ(stats.parts, 1);
    EXPECT_NEAR(stats.secondsWritten, 6, 1e-6);
    EXPECT_GT(stats.bytesWritten, 100'000);
    EXPECT_EQ(stats.droppedPackets, 0);
    EXPECT_EQ(w->finishAndWait(), files) << "a second finish repeats the list";
}

TEST_F(RecordingWriterTest, WaitsForAKeyFrameAndForgetsUnusableStarts) {
    // Starting in the middle of a group: the file starts at the next key frame.
    auto w = writer();
    feed(*w, span(0.5, 4));
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 1u);
    auto probe = testing::probeFile(files[0]);
    EXPECT_EQ(probe.tracks[0].packets, 90) << "from the key frame at 1 s to 4 s";
    EXPECT_NEAR(probe.tracks[0].duration, 3, 1.0 / 30);
    // The audio decoder's run-in from before the key frame is in the file, cut off by its edit list.
    EXPECT_LT(probe.tracks[1].start, -0.04);
    EXPECT_GT(probe.tracks[1].start, -0.07);
    EXPECT_NEAR(probe.tracks[1].start + probe.tracks[1].duration, 3, 1.0 / 30);

    // Only audio: nothing is ever written.
    auto audioOnly = writer();
    feed(*audioOnly, media->audio[0]);
    EXPECT_TRUE(audioOnly->finishAndWait().empty());
    EXPECT_TRUE(audioOnly->stats().isFinished);
    EXPECT_EQ(audioOnly->stats().parts, 0);
}

TEST_F(RecordingWriterTest, ATrackWithoutPacketsIsLeftOutAfterTwoSeconds) {
    auto w = writer(SplitPolicy::never(), {{TrackID::audio("A1"), "Track 1"},
                                           {TrackID::audio("silent"), "Track 2"},
                                           {TrackID::video("E1"), "Track 3"}});
    feed(*w, span(0, 4));
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 1u);
    // The track named like the video never gets packets either.
    EXPECT_EQ(w->stats().missingAudioTracks,
              (std::vector<TrackID>{TrackID::audio("silent"), TrackID::video("E1")}));
    auto probe = testing::probeFile(files[0]);
    ASSERT_EQ(probe.tracks.size(), 2u) << "video and the one track that delivered";
    EXPECT_EQ(probe.tracks[1].title, "Track 1");
}

TEST_F(RecordingWriterTest, PauseAndResumeLeaveNoGap) {
    auto w = writer();
    feed(*w, span(0, 3));
    w->pause();
    feed(*w, span(3, 5.5));
    w->resume();
    feed(*w, span(5.5, 9)); // the resume completes at the key frame at 6 s
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 1u);
    auto probe = testing::probeFile(files[0]);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.tracks[0].packets, 90 + 90);
    EXPECT_NEAR(probe.duration, 6, 1.0 / 30);
    for (const auto* stream : {"v:0", "a:0", "a:1"}) {
        auto times = testing::packetTimes(files[0], stream);
        ASSERT_GT(times.size(), 10u);
        double widest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            widest = std::max(widest, times[i] - times[i - 1]);
        EXPECT_LT(widest, 1.0 / 30 + 1e-3) << stream << ": no hole where the pause was";
        EXPECT_NEAR(times.back(), 6, 0.05) << stream;
    }
    EXPECT_FALSE(w->stats().isPaused);
}

TEST_F(RecordingWriterTest, PausedBeforeTheFirstKeyFrameWritesNothingUntilResumed) {
    auto w = writer();
    w->pause();
    feed(*w, span(0, 2));
    EXPECT_TRUE(w->isPaused());
    w->resume();
    feed(*w, span(2, 4));
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NEAR(testing::probeFile(files[0]).duration, 2, 1.0 / 30);
}

TEST_F(RecordingWriterTest, SplitsByTimeAndSizeAtKeyFramesWithContinuousAudio) {
    struct Case {
        SplitPolicy split;
        std::size_t parts;
    };
    for (const auto& c : {Case{SplitPolicy::everySeconds(2), 4}, Case{SplitPolicy::everyBytes(350'000), 0}}) {
        testing::TempDir folder("divezuz-split");
        auto w =
            RecordingWriter::make("s", RecordingWriterConfig(folder.path(), "Show", RecordingContainer::mp4,
                                                             TrackID::video("E1"), twoTracks(), 2, c.split));
        feed(*w, span(0, 8));
        auto files = w->finishAndWait();
        if (c.parts) {
            ASSERT_EQ(files.size(), c.parts);
        }
        ASSERT_GE(files.size(), 2u);
        EXPECT_EQ(files[0].filename(), "Show.mp4");
        EXPECT_EQ(files[1].filename(), "Show (2).mp4");
        double video = 0, audio = 0;
        std::int64_t frames = 0;
        for (const auto& f : files) {
            auto probe = testing::probeFile(f, true);
            ASSERT_TRUE(probe.ok) << f;
            EXPECT_EQ(probe.errors, "") << f << " starts with a key frame";
            frames += probe.tracks[0].packets;
            video += probe.tracks[0].duration;
            // Each part after the first begins with the decoder run-in that its edit list cuts off.
            EXPECT_LE(probe.tracks[1].start, 0.001) << f;
            EXPECT_GT(probe.tracks[1].start, -0.07) << f;
            audio += probe.tracks[1].start + probe.tracks[1].duration;
            if (c.split.kind == SplitPolicy::Kind::bytes) {
                EXPECT_LE(std::filesystem::file_size(f), 350'000u * 13 / 10) << f;
            }
        }
        EXPECT_EQ(frames, 240) << "every frame in exactly one part";
        EXPECT_NEAR(video, 8, 1.0 / 30);
        EXPECT_NEAR(audio, 8, 0.1) << "audio continues across the cuts";
        EXPECT_EQ(w->stats().parts, static_cast<int>(files.size()));
    }
}

TEST_F(RecordingWriterTest, ProResInAnMP4RecordingBecomesAMovie) {
    auto prores = testing::encodeMedia(1, 1, 1.0, 1000.0, VideoCodec::prores422, 320, 180);
    ASSERT_FALSE(prores.video.empty());
    auto w = writer(SplitPolicy::never(), {{TrackID::audio("A1"), "Track 1"}});
    feed(*w, prores.merged());
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir / "Show.mov");
    EXPECT_EQ(testing::probeFile(files[0]).tracks[0].codec, "prores");
}

TEST_F(RecordingWriterTest, ANextPartNameThatIsTakenIsSkipped) {
    testing::writeFile(dir / "Show (2).mp4", "x");
    // "Show" collides with the existing part 2, so the recording is named Show-2; its own parts follow.
    auto w = writer(SplitPolicy::everySeconds(2));
    EXPECT_EQ(w->baseName(), "Show-2");
    testing::writeFile(dir / "Show-2 (2).mp4", "x");
    feed(*w, span(0, 5));
    auto files = w->finishAndWait();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].filename(), "Show-2 (3).mp4");
    EXPECT_EQ(files[2].filename(), "Show-2 (4).mp4");
}

// The child half of the crash test: records ten seconds at once, says so once the writer has taken
// them, and keeps the third part open until it is killed.
TEST_F(RecordingWriterTest, ChildRecordsUntilKilled) {
    const char* folder = std::getenv("DIVEZUZ_RECORD_UNTIL_KILLED");
    auto w = RecordingWriter::make("c", RecordingWriterConfig(folder, "Crash", RecordingContainer::mp4,
                                                              TrackID::video("E1"), twoTracks(), 1,
                                                              SplitPolicy::everySeconds(4)));
    feed(*w, span(0, 10));
    while (w->stats().secondsWritten < 10 - 1e-6)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testing::writeFile(std::filesystem::path(folder).parent_path() / "ready", "");
    std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST_F(RecordingWriterTest, AKilledRecordingLeavesEveryPartReadable) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto recordings = dir / "recordings";
    testing::Process child({self.string(), "--gtest_filter=RecordingWriterTest.ChildRecordsUntilKilled"},
                           {{"DIVEZUZ_RECORD_UNTIL_KILLED", recordings.string()}});
    // The child encodes its media first; the kill comes when the writer holds ten seconds, with two
    // parts finished and the third open, however long that took.
    for (int i = 0; i < 2400 && !std::filesystem::exists(dir / "ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(dir / "ready"));
    ::kill(child.pid(), SIGKILL);
    child.wait(std::chrono::seconds(5));
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(recordings))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u) << "two parts of four seconds and the one being written";
    double total = 0;
    for (const auto& f : files) {
        auto probe = testing::probeFile(f, true);
        ASSERT_TRUE(probe.ok) << f << ": " << probe.errors;
        EXPECT_EQ(probe.errors, "") << f;
        ASSERT_EQ(probe.tracks.size(), 3u) << f;
        EXPECT_GT(probe.tracks[0].packets, 0) << f;
        total += probe.duration;
    }
    EXPECT_GE(total, 9.0) << "everything up to the last whole fragment (one second) survives";
}

/// Runs `body` with a recordings folder on a 1.5 MB filesystem: a tmpfs when we may mount one (as root
/// in CI), and in any case once more with the disk-full error injected at the same size.
void onSmallDisk(const std::filesystem::path& base,
                 const std::function<void(const std::filesystem::path&)>& body) {
    const auto mountPoint = base / "small";
    std::filesystem::create_directories(mountPoint);
    if (::geteuid() == 0 && ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1500k") == 0) {
        SCOPED_TRACE("tmpfs");
        body(mountPoint);
        ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    const auto injected = base / "injected";
    std::filesystem::create_directories(injected);
    auto used = std::make_shared<std::int64_t>(0);
    MovieFileWriter::setWriteFaultForTesting(
        [injected, used](const std::filesystem::path& path, std::int64_t, std::size_t size) {
            if (path.parent_path() != injected) return false;
            *used += static_cast<std::int64_t>(size);
            return *used > 1'500'000;
        });
    SCOPED_TRACE("injected");
    body(injected);
    MovieFileWriter::setWriteFaultForTesting({});
}

TEST_F(RecordingWriterTest, AFullDiskClosesThePartReadablyAndKeepsFinishedParts) {
    onSmallDisk(dir.path(), [&](const std::filesystem::path& folder) {
        auto w = RecordingWriter::make("d", RecordingWriterConfig(folder, "Full", RecordingContainer::mp4,
                                                                  TrackID::video("E1"), twoTracks(), 1,
                                                                  SplitPolicy::everySeconds(3)));
        feed(*w, span(0, 12));
        auto files = w->finishAndWait();
        const auto stats = w->stats();
        ASSERT_TRUE(stats.lastError) << "the failure is reported";
        EXPECT_NE(stats.lastError->find("No space left on device"), std::string::npos) << *stats.lastError;
        ASSERT_GE(files.size(), 2u) << "the finished part and the one that filled the disk";
        EXPECT_EQ(files[0].filename(), "Full.mp4");
        for (const auto& f : files) {
            // The finished part decodes cleanly; the one cut short is only read.
            const bool finished = f == files[0];
            auto probe = testing::probeFile(f, finished);
            ASSERT_TRUE(probe.ok) << f << ": " << probe.errors;
            EXPECT_GT(probe.tracks[0].packets, 0) << f;
            if (finished) {
                EXPECT_EQ(probe.errors, "");
                EXPECT_NEAR(probe.duration, 3, 1.0 / 30) << "the finished part is whole";
            }
        }
    });
}

// A file taken away while it is written (deleted, or its folder removed) is noticed while the recording
// runs, not first at its stop: the writer fails, saying what happened, and takes no more packets.
TEST_F(RecordingWriterTest, AFileTakenAwayWhileRecordingFailsTheRecordingAtOnce) {
    for (const bool folderToo : {false, true}) {
        SCOPED_TRACE(folderToo ? "the folder removed" : "the file deleted");
        const auto folder = dir / (folderToo ? "removed" : "kept");
        auto w = RecordingWriter::make("g", RecordingWriterConfig(folder, "Gone", RecordingContainer::mp4,
                                                                  TrackID::video("E1"), twoTracks(), 1,
                                                                  SplitPolicy::never()));
        feed(*w, span(0, 3));
        // The writer takes its packets in its own time; the file is there once it has the first of them.
        for (int i = 0; i < 600 && !w->stats().isRecording; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(w->stats().isRecording);
        if (folderToo)
            std::filesystem::remove_all(folder);
        else
            std::filesystem::remove(folder / "Gone.mp4");
        // The next look at the file (one a second at most) finds it gone; no finish is asked for.
        for (int i = 0; i < 600 && !w->failure(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(w->failure());
        EXPECT_EQ(*w->failure(),
                  folderToo ? "its folder " + folder.string() +
                                  " was removed while the recording was written into it, "
                                  "and the file with it"
                            : (folder / "Gone.mp4").string() + " was deleted while it was being written");
        EXPECT_FALSE(w->stats().isRecording);
        EXPECT_TRUE(w->finishAndWait().empty());
    }
}

// A disk that stalls leaves the packets waiting in memory; past the writer's span the recording fails at
// once, saying so while the disk is still stuck, and the file keeps everything that came before.
TEST_F(RecordingWriterTest, AStalledDiskHoldsAtMostTheBacklogSpanAndReportsTheLoss) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    MovieFileWriter::setWriteFaultForTesting(
        [released](const std::filesystem::path&, std::int64_t, std::size_t) {
            released.wait();
            return false;
        });
    auto w = writer();
    // 36 seconds: the twelve encoded ones three times over, one after the other.
    for (int round = 0; round < 3; ++round)
        for (const auto& p : span(0, 12)) {
            const auto shift = MediaTime::make(12 * round, 1);
            w->enqueue(std::make_shared<const EncodedPacket>(p->track, p->pts + shift, p->dts + shift,
                                                             p->duration, p->isKeyframe, p->data, p->video,
                                                             p->audio));
        }
    const auto failure = w->failure();
    release.set_value();
    auto files = w->finishAndWait();
    MovieFileWriter::setWriteFaultForTesting({});
    ASSERT_TRUE(failure) << "the loss is reported while the disk is stuck";
    EXPECT_NE(failure->find("did not keep up"), std::string::npos) << *failure;
    ASSERT_EQ(files.size(), 1u);
    auto probe = testing::probeFile(files[0]);
    ASSERT_TRUE(probe.ok) << probe.errors;
    // The disk stalls at the first write, when the first two-second fragment is out (or sooner, should
    // the writer's thread not have got that far): the span is counted from there.
    EXPECT_GE(probe.tracks[0].duration, RecordingWriter::maxBacklogSeconds - 0.5)
        << "what waited within the span is written";
    EXPECT_LE(probe.tracks[0].duration, RecordingWriter::maxBacklogSeconds + 3) << "nothing after it";
    EXPECT_EQ(w->stats().lastError, failure);
}

} // namespace
} // namespace divezuz
