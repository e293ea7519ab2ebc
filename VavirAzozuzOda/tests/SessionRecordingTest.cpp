// The session's recording and replay half on an engine that is not running: which encodes a
// recording joins, its tracks, the stop instant, the grace, the factories.
#include "VavirAzozuzOda/tests/SessionTestSupport.h"

#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>

#include <future>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::SessionRig;

/// Keeps what the session gave it and what reached it.
class FakeRecorder final : public SessionRecorder {
public:
    // The spec is kept as the session built it, so tests can read the session's choice of tracks,
    // container and split from it.
    explicit FakeRecorder(RecorderSpec spec) : spec(std::move(spec)) {}
    std::string sinkID() const override { return "fake-" + spec.baseName; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override {
        // Guards `packets` against concurrent deliveries; `paused` and `finishes` are atomics and
        // need no lock.
        std::lock_guard lock(mutex);
        packets.push_back(packet);
    }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool isPaused() const override { return paused; }
    // Completes inside the call and writes no file: the path is only put together from the spec,
    // with `.mp4` whatever the container. The count goes up first, so a test woken by the
    // completion already sees it.
    void finish(FinishCompletion completion) override {
        finishes++;
        completion({spec.folder / (spec.baseName + ".mp4")});
    }
    // A fixed value that a test can recognise when it comes back through `recordingBytes()`.
    std::int64_t bytesWritten() const override { return 42; }

    RecorderSpec spec;
    std::mutex mutex;
    std::vector<std::shared_ptr<const EncodedPacket>> packets;
    std::atomic<bool> paused{false};
    std::atomic<int> finishes{0};
};

struct Rig : SessionRig {
    std::shared_ptr<StreamSession> session() {
        auto s = make();
        // The factory captures this rig, so the rig must outlive the session and must not be
        // moved. Declaring the rig before the session in each test ensures the first.
        s->setMakeRecorder([this](const RecorderSpec& spec) {
            auto r = std::make_shared<FakeRecorder>(spec);
            recorders.push_back(r);
            return r;
        });
        return s;
    }
    RecordingConfig recording(RecordingSettings settings = {}, std::string name = "Show") {
        return RecordingConfig{"/tmp/divezuz-session-recording-test", std::move(name), std::move(settings)};
    }
    // In order of creation, so index 0 is the first recording started. Holding them here keeps a
    // recorder readable after the session has let go of it.
    std::vector<std::shared_ptr<FakeRecorder>> recorders;
};

std::vector<std::filesystem::path> stopRecordingAndWait(StreamSession& s) {
    // Shared with the callback, so the promise lives as long as either side needs it.
    auto done = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
    s.stopRecording([done](std::vector<std::filesystem::path> files) { done->set_value(std::move(files)); });
    // Works even if the completion has already run inside `stopRecording`, since the promise
    // stores the value until the future asks for it.
    auto f = done->get_future();
    EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
    return f.get();
}

TEST(SessionRecording, PassthroughJoinsTheBestStreamEncode) {
    Rig rig;
    auto s = rig.session();
    ASSERT_TRUE(s->startStreaming({SessionRig::destination("a"), SessionRig::destination("b")}));
    // Adds a 6000 kbps encode of the canvas size beside whatever the two destinations use, held
    // under a name of its own. The recording is expected to pick this one.
    auto streamProfile = s->encoderSlots().acquireVideo(
        [&] {
            auto p = rig.settings.localProfile(CanvasID::landscape);
            p.bitrateKbps = 6000;
            return p;
        }(),
        "dest:x");
    ASSERT_TRUE(streamProfile);
    // Taken after the extra encode was acquired, so an unchanged size means that the recording
    // joined an existing slot.
    const auto before = s->encoderSlots().video().size();
    ASSERT_TRUE(s->startRecording(rig.recording()));
    EXPECT_EQ(s->encoderSlots().video().size(), before) << "no second encode";
    ASSERT_EQ(rig.recorders.size(), 1u);
    const auto& spec = rig.recorders[0]->spec;
    EXPECT_EQ(spec.videoTrack, streamProfile->track()) << "the highest bitrate of the canvas size";
    EXPECT_EQ(spec.container, RecordingContainer::mp4);
    ASSERT_EQ(spec.audioTracks.size(), 1u);
    EXPECT_EQ(spec.audioTracks[0].title, "Track 1");
    EXPECT_TRUE(s->isRecording());
    EXPECT_TRUE(s->recordingSince());
    EXPECT_EQ(s->recordingBytes(), 42);
    // The repeated start reports success but makes no second recorder, which is why the recorder
    // count is checked as well.
    ASSERT_TRUE(s->startRecording(rig.recording())) << "a second start is ignored";
    EXPECT_EQ(rig.recorders.size(), 1u);

    s->pauseRecording();
    EXPECT_TRUE(s->isRecordingPaused());
    s->resumeRecording();
    EXPECT_FALSE(s->isRecordingPaused());
    SessionRig::stopAndWait(*s);
}

TEST(SessionRecording, TracksAndTheSeparateEncode) {
    struct Case {
        TrackMask tracks;
        std::vector<std::string> titles;
    };
    for (const auto& c :
         {Case{TrackMask::none(), {"Track 1"}},
          Case{TrackMask{TrackMask::track(2), TrackMask::track(5)}, {"Track 2", "Track 5"}}}) {
        // A fresh rig for each case, so that `recorders[0]` and the audio encodes belong to this
        // case alone.
        Rig rig;
        auto s = rig.session();
        RecordingSettings settings;
        settings.tracks = c.tracks;
        ASSERT_TRUE(s->startRecording(rig.recording(settings)));
        std::vector<std::string> titles;
        for (const auto& t : rig.recorders[0]->spec.audioTracks)
            titles.push_back(t.title);
        EXPECT_EQ(titles, c.titles);
        auto encodes = s->audioEncodes();
        ASSERT_EQ(encodes.size(), c.titles.size());
        // An empty mask falls back to track 1, as its expected title shows. For tracks 2 and 5 the
        // last encode has to be the one for mix 5.
        EXPECT_EQ(encodes.back().profile.mixTrack, c.tracks.tracks().empty() ? 1 : 5);
        EXPECT_EQ(encodes.back().profile.bitrateKbps, rig.settings.audioKbps) << "passthrough: the stream's";
        SessionRig::stopAndWait(*s);
    }

    Rig rig;
    auto s = rig.session();
    RecordingSettings settings;
    // A separate encode takes its values from the recording's settings: ProRes leads to a `mov`
    // container, ten minutes become a split every 600 s, and audio uses its own 320 kbps instead
    // of the stream's rate.
    settings.mode = RecordingMode::separate;
    settings.codec = VideoCodec::prores422;
    settings.audioKbps = 320;
    settings.splitMinutes = 10;
    ASSERT_TRUE(s->startRecording(rig.recording(settings)));
    const auto& spec = rig.recorders[0]->spec;
    EXPECT_EQ(spec.container, RecordingContainer::mov);
    EXPECT_EQ(spec.split, SplitPolicy::everySeconds(600));
    const auto slots = s->encoderSlots().video();
    ASSERT_EQ(slots.size(), 1u);
    // Refers into the local `slots`, which therefore has to stay in scope as long as `profile` is
    // used.
    const auto& profile = slots.begin()->second.profile;
    EXPECT_EQ(profile.codec, VideoCodec::prores422);
    EXPECT_EQ(profile.rateControl, RateControl::cbr);
    EXPECT_EQ(profile.bitrateKbps, 0) << "quality rate control in the settings";
    EXPECT_EQ(s->audioEncodes()[0].profile.bitrateKbps, 320);
    SessionRig::stopAndWait(*s);
}

// The gate stands in front of the recorder and passes on only packets timed before the end
// instant. The end is exclusive: with end E in nanoseconds, E is dropped and E − 1000 gets
// through.
TEST(SessionRecording, TheGateEndsEveryTrackAtTheStopInstant) {
    auto inner = std::make_shared<FakeRecorder>(RecorderSpec{});
    RecorderGate gate(inner);
    const auto end = static_cast<std::int64_t>(HostClock::now());
    gate.setEnd(end);
    // The timescale of 1,000,000,000 puts packet times in the same nanoseconds as the end instant,
    // so the two compare without rounding.
    auto at = [](std::int64_t nanos) {
        return std::make_shared<const EncodedPacket>(TrackID::audio("A1"),
                                                     MediaTime::make(nanos, 1'000'000'000), std::nullopt,
                                                     MediaTime::make(1, 50), true, Bytes{1});
    };
    gate.enqueue(at(end));
    gate.enqueue(at(end - 1000));
    // A packet without a valid time can't be placed before the end, and the count of one below
    // shows that it is dropped too.
    gate.enqueue(std::make_shared<const EncodedPacket>(TrackID::audio("A1"), MediaTime::invalid(),
                                                       std::nullopt, MediaTime::make(1, 50), true, Bytes{1}));
    ASSERT_EQ(inner->packets.size(), 1u) << "at the instant is dropped, a microsecond earlier is kept";
    EXPECT_EQ(inner->packets[0]->pts, MediaTime::make(end - 1000, 1'000'000'000));
}

TEST(SessionRecording, StopFinishesAfterTheGraceAndANewRecordingKeepsItsEncodes) {
    Rig rig;
    auto s = rig.session();
    // The completion is called even when there is nothing to stop, with an empty list; otherwise
    // this helper would not return.
    EXPECT_TRUE(stopRecordingAndWait(*s).empty()) << "nothing recording";
    ASSERT_TRUE(s->startRecording(rig.recording({}, "First")));
    // Read before the stop is requested, so the time measured below covers the whole grace.
    const auto started = std::chrono::steady_clock::now();
    auto done = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
    s->stopRecording([done](std::vector<std::filesystem::path> f) { done->set_value(std::move(f)); });
    // Checked while the first recording is still in its grace: it no longer counts as recording,
    // which lets a second one start, but it still keeps the session active.
    EXPECT_FALSE(s->isRecording());
    EXPECT_TRUE(s->isActive()) << "a finishing recording keeps the session";
    ASSERT_TRUE(s->startRecording(rig.recording({}, "Second")));
    auto files = done->get_future().get();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 450ms);
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/tmp/divezuz-session-recording-test/First.mp4"}));
    // Both recordings used the same encode. When the first finishes it gives up only its own hold,
    // so the slot must survive for the second.
    EXPECT_EQ(s->encoderSlots().video().size(), 1u) << "the second recording still holds the encode";
    EXPECT_EQ(rig.fanout.count(), 1u) << "only the second recording's gate";
    auto all = SessionRig::stopAndWait(*s);
    // The first recording's file was already handed to its own completion and isn't reported again
    // when the session stops.
    EXPECT_EQ(all, (std::vector<std::filesystem::path>{"/tmp/divezuz-session-recording-test/Second.mp4"}));
    EXPECT_FALSE(s->isActive());
    EXPECT_EQ(rig.recorders[1]->finishes.load(), 1);
}

TEST(SessionRecording, ReplayBufferStartsStopsAndNeedsAFactory) {
    Rig rig;
    auto s = rig.session();
    // With no buffer running there is nothing to save, and the result is empty instead of a path.
    EXPECT_EQ(s->saveReplay("/tmp", "Replay"), std::nullopt);
    ASSERT_TRUE(s->startReplayBuffer(ReplayConfig{30, TrackMask::track(1)}));
    EXPECT_TRUE(s->isReplayActive());
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(s->replayConfig()->seconds, 30);
    EXPECT_EQ(rig.fanout.count(), 1u);
    s->stopReplayBuffer();
    EXPECT_FALSE(s->isReplayActive());
    EXPECT_FALSE(s->replayConfig());
    // Checked straight after the stop: unlike a recording, the buffer has no grace here, and its
    // encode and its place in the fanout are gone when the call returns.
    EXPECT_TRUE(s->encoderSlots().video().empty());
    EXPECT_EQ(rig.fanout.count(), 0u);

    // Replaces the factory that served the first start with an empty one. The next start has to be
    // refused with an error and must leave the session inactive.
    s->setMakeReplay({});
    auto refused = s->startReplayBuffer(ReplayConfig{30, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SessionError::unsupported("The replay buffer isn't available in this build."));
    EXPECT_EQ(refused.error().message(), "The replay buffer isn't available in this build.");
    EXPECT_FALSE(s->isActive());
}

TEST(SessionRecording, StartRecordsTheConfiguration) {
    SessionRig rig;
    SessionConfig config({}, rig.settings, RecordingConfig{"/tmp/divezuz-session-recording-test", "Cfg", {}});
    auto s = StreamSession::make(SessionEngine{rig.compositor, rig.mixer, rig.fanout}, config);
    std::shared_ptr<FakeRecorder> recorder;
    // Has to be installed before `start()`, which asks the factory for the recorder. The lambda
    // assigns through a reference, so `recorder` must be alive whenever a recording starts.
    s->setMakeRecorder(
        [&](const RecorderSpec& spec) { return recorder = std::make_shared<FakeRecorder>(spec); });
    // No `startRecording` call is needed: the recording given in the configuration begins here.
    ASSERT_TRUE(s->start());
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(s->isRecording());
    auto files = SessionRig::stopAndWait(*s);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(recorder->finishes.load(), 1);
}

} // namespace
} // namespace divezuz
