// A real session (test-signal canvas at 640 × 360, the mixer, x264 and AAC) streaming to nginx on
// loopback while it records one video and two audio tracks and keeps a replay buffer.
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"
#include "VavirAzozuzOda/tests/SessionTestSupport.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "platform/hostclock/HostClock.h"

#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

/// Host time of the first picture published, in seconds.
class FirstPicture final : public PacketSink {
public:
    std::string sinkID() const override { return "first-picture"; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override {
        std::lock_guard lock(lock_);
        if (!seconds_ && packet->isVideo()) seconds_ = packet->pts.seconds();
    }
    double seconds() const {
        std::lock_guard lock(lock_);
        return seconds_.value_or(NAN);
    }

private:
    mutable std::mutex lock_;
    std::optional<double> seconds_;
};

class SessionRecordingIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testing::TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    }
    void SetUp() override {
        if (!testing::haveProgram("nginx") || !testing::haveProgram("ffprobe"))
            GTEST_SKIP() << "no nginx/ffprobe";
        nginx = std::make_unique<testing::NginxRtmp>();
        ASSERT_TRUE(nginx->ok()) << nginx->error();
        testing::loadTestSignal(compositor);
        const auto origin = HostClock::now();
        compositor.start(origin);
        mixer.start(origin);
        settings.landscape = CanvasOutputSettings{640, 360, 30, 1200, RateControl::cbr, 0.65, 1.0, false};
    }
    void TearDown() override {
        compositor.stop();
        mixer.stop();
    }
    /// Frames the session's one video encode has put out so far.
    static int framesOut(const StreamSession& session) {
        const auto stats = session.encoderStats();
        return stats.empty() ? 0 : stats[0].framesOut;
    }
    /// Waits until the encode has put out `frames` more than `from`: time measured in pictures, which a
    /// busy machine stretches alike for the encoder and the recording.
    static bool waitForFrames(const StreamSession& session, int from, int frames) {
        return testing::SessionRig::waitUntil([&] { return framesOut(session) >= from + frames; }, 120s);
    }
    static std::vector<std::filesystem::path> stopAndWait(StreamSession& session) {
        auto done = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
        session.stop([done](std::vector<std::filesystem::path> files) { done->set_value(std::move(files)); });
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
        return future.get();
    }

    std::unique_ptr<testing::NginxRtmp> nginx;
    Compositor compositor;
    AudioMixer mixer;
    PacketFanout fanout;
    EncodingSettings settings;
    testing::TempDir dir{"divezuz-session-rec"};
};

TEST_F(SessionRecordingIntegration, RecordsWhileStreamingWithPauseAndAReplayClip) {
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape);
    auto endpoint = RTMPEndpoint(false, "127.0.0.1", nginx->rtmpPort(), "live", "key");
    ASSERT_TRUE(session->startStreaming({SessionDestination("live", "Local", Platform::custom, endpoint,
                                                            CanvasID::landscape, VideoCodec::h264)}));
    RecordingSettings recording;
    recording.tracks = TrackMask{TrackMask::track(1), TrackMask::track(2)};
    ASSERT_TRUE(session->startRecording(RecordingConfig{dir.path(), "Show", recording}));
    const auto recordingStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->startReplayBuffer(ReplayConfig{3, TrackMask::track(1)}));
    EXPECT_EQ(session->encoderStats().size(), 1u) << "recording and replay share the stream's encode";

    // Four seconds of pictures, two paused and three more.
    ASSERT_TRUE(waitForFrames(*session, 0, 4 * 30));
    const auto pausing = std::chrono::steady_clock::now();
    session->pauseRecording();
    const auto paused = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForFrames(*session, framesOut(*session), 2 * 30));
    EXPECT_TRUE(session->isRecordingPaused());
    const auto resuming = std::chrono::steady_clock::now();
    session->resumeRecording();
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForFrames(*session, framesOut(*session), 3 * 30));
    testing::SessionRig::waitUntil([&] { return session->recordingBytes() > 100'000; }, 60s);
    EXPECT_GT(session->recordingBytes(), 100'000);
    // The pause as the test saw it: at least from the pause's return to the resume's call, at most from
    // the pause's call to the resume's return.
    const double pausedAtLeast = std::chrono::duration<double>(resuming - paused).count();
    const double pausedAtMost = std::chrono::duration<double>(resumed - pausing).count();

    auto clip = session->saveReplay(dir.path(), "Replay Show");
    ASSERT_TRUE(clip);
    auto clipProbe = testing::probeFile(*clip);
    ASSERT_TRUE(clipProbe.ok) << clipProbe.errors;
    EXPECT_GE(clipProbe.tracks[0].duration, 3 - 1e-3);
    EXPECT_LE(clipProbe.tracks[0].duration, 4 + 1.0 / 30);
    EXPECT_EQ(testing::decodeErrors(*clip), "");

    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingStarted).count();
    // A machine too busy to keep up loses frames before any recording sees them: slots the canvas
    // woke up more than a second too late for, frames the encoder had no room for. Only those may
    // leave a hole in the file.
    std::int64_t lost = 0;
    for (const auto& [canvas, slots] : compositor.stats().lateFramesSkipped)
        lost += slots;
    for (const auto& encoder : session->encoderStats())
        lost += encoder.droppedBeforeEncode;
    auto files = stopAndWait(*session);
    EXPECT_FALSE(session->isActive());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], dir / "Show.mp4");
    auto probe = testing::probeFile(files[0]);
    ASSERT_TRUE(probe.ok) << probe.errors;
    ASSERT_EQ(probe.tracks.size(), 3u);
    EXPECT_EQ(probe.tracks[0].codec, "h264");
    EXPECT_NEAR(probe.tracks[0].start, 0, 1e-6);
    const double videoEnd = probe.tracks[0].start + probe.tracks[0].duration;
    // The paused seconds are cut out; the file starts and resumes at key frames (one a second), and
    // the encoder still holds its last frames at the stop.
    EXPECT_GT(videoEnd, elapsed - pausedAtMost - 1 - 1 - 1);
    EXPECT_LT(videoEnd, elapsed - pausedAtLeast + 0.1);
    for (int t = 1; t <= 2; ++t) {
        EXPECT_EQ(probe.tracks[t].codec, "aac");
        EXPECT_EQ(probe.tracks[t].title, "Track " + std::to_string(t));
        EXPECT_LE(probe.tracks[t].start, 1e-3);
        EXPECT_GT(probe.tracks[t].start, -0.07);
        EXPECT_NEAR(probe.tracks[t].start + probe.tracks[t].duration, videoEnd, 1.0 / 30 + 0.022)
            << "every track ends at the stop instant";
    }
    for (const auto* stream : {"v:0", "a:0"}) {
        auto times = testing::packetTimes(files[0], stream);
        ASSERT_GT(times.size(), 30u);
        double widest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            widest = std::max(widest, times[i] - times[i - 1]);
        const double allowed = 1.0 + (stream == std::string("v:0") ? double(lost) : 0.0);
        EXPECT_LT(widest, allowed / 30 + 2e-3)
            << stream << ": the pause left no hole (" << lost << " frames lost before the recording)";
    }
    EXPECT_EQ(testing::decodeErrors(files[0]), "");
}

TEST_F(SessionRecordingIntegration, AStopKeepsWhatTheEncoderStillHolds) {
    // With B-frames the encoder holds the frames of its reorder delay at any moment, at ten frames a
    // second a quarter of a second of picture: every frame from before the stop still belongs in the
    // file, so the recording keeps listening until the encoder has handed them over.
    settings.landscape = CanvasOutputSettings{640, 360, 10, 800, RateControl::cbr, 0.65, 1.0, true};
    // The file starts at the first key frame, the first frame the encoder puts out: its host time is
    // the file's zero, which places the stop on the file's timeline.
    auto firstPicture = std::make_shared<FirstPicture>();
    fanout.add(firstPicture);
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape);
    ASSERT_TRUE(session->startRecording(RecordingConfig{dir.path(), "Tail", {}}));
    ASSERT_TRUE(waitForFrames(*session, 0, 4 * 10));
    auto done = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
    // Every frame handed to the encoder before the stop belongs in the file: the encoder is the
    // recording's own, its first frame the file's first key frame.
    const int framesBeforeStop = session->encoderStats()[0].framesIn;
    const double origin = firstPicture->seconds();
    const double stopFrom = HostClock::seconds(HostClock::now()) - origin;
    session->stopRecording([done](std::vector<std::filesystem::path> f) { done->set_value(std::move(f)); });
    const double stopTo = HostClock::seconds(HostClock::now()) - origin;
    auto future = done->get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    const auto files = future.get();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GE(static_cast<int>(testing::packetTimes(files[0], "v:0").size()), framesBeforeStop)
        << "the frames the encoder held at the stop are in the file";
    // The last picture and the last sound are those presented just before the stop. A track's
    // duration would not tell: the video's spans its decode times, so it also counts the reorder
    // delay the edit list holds before zero.
    for (const auto* stream : {"v:0", "a:0"}) {
        const auto times = testing::packetTimes(files[0], stream);
        ASSERT_FALSE(times.empty()) << stream;
        EXPECT_GT(times.back(), stopFrom - 1.0 / 10)
            << stream << ": what came just before the stop is in the file";
        EXPECT_LT(times.back(), stopTo + 1e-3) << stream << ": nothing from after the stop is";
    }
    EXPECT_EQ(testing::decodeErrors(files[0]), "");
    stopAndWait(*session);
}

} // namespace
} // namespace divezuz
