#include "MixerTestSupport.h"

#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/audio/ToneSource.h"

#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

/// Polls until `done` holds; gives up after a generous bound so a broken mixer fails instead of hanging.
bool mixerEventually(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace

TEST(MixerStrip, SyncOffsetInFrames) {
    struct Case {
        double ms;
        std::int64_t frames;
    };
    for (auto c : {Case{0, 0}, Case{5000, 96'000}, Case{2000, 96'000}, Case{1999, 95'952},
                   Case{-2000, -45'600}, Case{-950, -45'600}, Case{10.01, 480}, Case{0.0104, 0},
                   Case{-0.0105, -1}, Case{NAN, 0}, Case{INFINITY, 96'000}, Case{-INFINITY, -45'600}})
        EXPECT_EQ(MixerStrip::syncOffsetFrames(c.ms), c.frames) << c.ms;
}

TEST(AudioMixer, StripsStartSilentUnlessGlobalAndUnknownIdentifiersAreIgnored) {
    AudioMixer mixer;
    auto scene = std::make_shared<ConstantSource>(0.5f);
    auto mic = std::make_shared<ConstantSource>(0.5f);
    mixer.setSource(scene, AudioChannelSettings{});
    mixer.setSource(mic, audible());
    EXPECT_FALSE(mixer.isActive(scene->id()));
    EXPECT_TRUE(mixer.isActive(mic->id()));
    EXPECT_EQ(mixer.sourceIDs(), (std::set<Uuid>{scene->id(), mic->id()}));

    const Uuid nobody = Uuid::random();
    mixer.updateSettings(nobody, audible());
    mixer.setPushToTalkHeld(nobody, true);
    mixer.installChain(nobody, {});
    mixer.removeSource(nobody);
    EXPECT_FALSE(mixer.isActive(nobody));
    EXPECT_EQ(mixer.sourceIDs().size(), 2u);

    auto rings = mixer.meterRings();
    mixer.removeSource(scene->id());
    EXPECT_EQ(mixer.sourceIDs(), std::set<Uuid>{mic->id()});
    rings.strips.at(scene->id())->drain([](const MeterBlock&) {}); // still alive while held
    mixer.removeAllSources();
    EXPECT_TRUE(mixer.sourceIDs().empty());
    mixer.collectGarbage();
    EXPECT_EQ(mixer.graveyardSize(), 0u) << "without a running thread retired graphs go at once";
}

TEST(AudioMixer, ReplacedSourceObjectKeepsActivityHeldKeysAndChain) {
    AudioMixer mixer;
    const Uuid id = Uuid::random();
    auto first = std::make_shared<ConstantSource>(id, 0.5f, 0.5f);
    AudioChannelSettings ptt;
    ptt.push.pushToTalk = true;
    mixer.setSource(first, ptt);
    mixer.setActivity({id}, std::nullopt);
    mixer.setPushToTalkHeld(id, true);
    auto limiter = std::make_shared<LimiterProcessor>(Uuid::random(), 48'000, kMixerBlock);
    limiter->update(
        AudioFilterSpec(Uuid::random(), AudioFilterKind::limiter, std::nullopt, true, {{"lookahead", 10.0}}));
    mixer.installChain(id, {limiter});

    auto second = std::make_shared<ConstantSource>(id, 0.25f, 0.25f);
    mixer.setSource(second, ptt);
    EXPECT_TRUE(mixer.isActive(id));
    // Blocks well after the activity's 10 ms fade, which starts now on the host clock.
    const std::int64_t p = AudioClock::position(HostClock::seconds(HostClock::now()) + 10);
    for (int i = 0; i < 3; ++i)
        mixer.renderBlock(p + i * kMixerBlock, kMixerBlock);
    EXPECT_EQ(second->lastPosition.load(), p + 2 * kMixerBlock + 480) << "the chain came along";
    EXPECT_EQ(first->lastPosition.load(), INT64_MIN) << "the old object is no longer pulled";
    const auto track = readRing(mixer.trackRing(1), p + kMixerBlock, kMixerBlock);
    EXPECT_GT(track[2 * 600], 0.2f) << "held push-to-talk and activity came along";

    mixer.setSource(second, AudioChannelSettings{});
    EXPECT_TRUE(mixer.isActive(id)) << "refreshing the same object keeps its activity";
}

TEST(AudioMixer, MasterSettingsRoundTripAndLatencySetsTheReadAhead) {
    AudioMixer mixer;
    EXPECT_EQ(mixer.master(), MasterSettings{});
    EXPECT_EQ(mixer.masterLatencyFrames(), 96);
    const MasterSettings loud{
        .gainDB = 3, .limiterEnabled = false, .limiterCeilingDB = -3, .limiterReleaseMs = 10};
    mixer.setMaster(loud);
    EXPECT_EQ(mixer.master(), loud);

    EXPECT_EQ(mixer.maxReadAheadFrames(), 2880);
    mixer.setLatency(0.03);
    mixer.start(HostClock::now());
    EXPECT_TRUE(mixer.isRunning());
    EXPECT_EQ(mixer.maxReadAheadFrames(), 0);
    mixer.start(HostClock::now()); // already running: nothing happens
    mixer.stop();
    EXPECT_FALSE(mixer.isRunning());
    mixer.stop();
    mixer.setLatency(0.1);
    mixer.start(HostClock::now()); // a restart
    EXPECT_EQ(mixer.maxReadAheadFrames(), 2880);
    mixer.stop();
}

TEST(AudioMixer, RetiredGraphsAreReleasedTwoBlocksLater) {
    AudioMixer mixer;
    mixer.setLatency(0.05);
    mixer.start(HostClock::now());
    ASSERT_TRUE(mixerEventually([&] { return mixer.blocksRendered() > 0; }));
    auto source = std::make_shared<ConstantSource>(0.1f);
    mixer.setSource(source, audible());
    mixer.removeSource(source->id());
    ASSERT_TRUE(mixerEventually([&] {
        mixer.collectGarbage();
        return mixer.graveyardSize() == 0;
    }));
    mixer.stop();
}

TEST(AudioMixer, StopFromTheMixerThreadReturnsWithoutWaiting) {
    AudioMixer mixer;
    struct Stopper : ConstantSource {
        AudioMixer* mixer = nullptr;
        std::atomic<bool> returned{false};
        using ConstantSource::ConstantSource;
        bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override {
            if (!returned.load()) {
                mixer->stop();
                returned = true;
            }
            return ConstantSource::render(frames, at, origin, into);
        }
    };
    auto stopper = std::make_shared<Stopper>(0.1f);
    stopper->mixer = &mixer;
    mixer.setSource(stopper, audible());
    mixer.setLatency(0.05);
    mixer.start(HostClock::now());
    EXPECT_TRUE(mixerEventually([&] { return stopper->returned.load(); }));
    EXPECT_FALSE(mixer.isRunning());
}

// The real thread, paced by the host clock: every block lands in order, and the readers see the tone
// sources' samples at exactly their positions. Nothing here depends on how fast the machine is.
TEST(AudioMixer, ThreadRendersEveryBlockInOrderIntoTheTrackRings) {
    AudioMixer mixer;
    auto sine = std::make_shared<SineSource>(Uuid::random(), 1000, -18, std::array<float, 2>{1, 0.5f});
    auto beeps = std::make_shared<ToneSource>(Uuid::random(), 440, -20, 0.02);
    AudioChannelSettings toTrack1 = audible(), toTrack2 = audible();
    toTrack1.tracks = TrackMask::track(1);
    toTrack2.tracks = TrackMask::track(2);
    mixer.setSource(sine, toTrack1);
    mixer.setSource(beeps, toTrack2);

    const std::uint64_t origin = HostClock::now();
    mixer.start(origin);
    ASSERT_TRUE(mixerEventually([&] { return mixer.blocksRendered() > 0; }));
    AudioTrackReader reader1(mixer.trackRing(1)), reader2(mixer.trackRing(2));
    const std::int64_t first = reader1.cursor();

    SineSource sineCopy(sine->id(), 1000, -18, {1, 0.5f});
    ToneSource beepsCopy(beeps->id(), 440, -20, 0.02);
    std::vector<float> scratch(2 * kMixerBlock), expected(2 * kMixerBlock);
    std::int64_t chunks = 0, beepChunks = 0, mismatches = 0;
    std::int64_t nextPosition = first;
    const auto check = [&](AudioSource& copy, bool sineTrack) {
        return [&, sineTrack](const float* samples, std::int64_t position) {
            if (sineTrack) {
                EXPECT_EQ(position, nextPosition) << "chunks arrive at consecutive positions";
                nextPosition = position + kMixerBlock;
                ++chunks;
            }
            std::fill(expected.begin(), expected.end(), 0.0f);
            const bool sounding = copy.render(kMixerBlock, AudioClock::time(position),
                                              AudioClock::hostTime(origin), expected.data());
            if (!sineTrack && sounding) ++beepChunks;
            if (!std::equal(expected.begin(), expected.end(), samples)) ++mismatches;
        };
    };
    // Two and a half seconds of sound, however long a busy machine takes to mix them.
    const std::int64_t wanted = 5 * 48'000 / 2 / kMixerBlock;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (chunks < wanted && std::chrono::steady_clock::now() < giveUp) {
        reader1.drain(kMixerBlock, scratch.data(), check(sineCopy, true));
        reader2.drain(kMixerBlock, scratch.data(), check(beepsCopy, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    mixer.stop();
    reader1.drain(kMixerBlock, scratch.data(), check(sineCopy, true));
    reader2.drain(kMixerBlock, scratch.data(), check(beepsCopy, false));

    if (mixer.jumps() > 0)
        GTEST_SKIP() << "the machine held the mixer thread back by more than half a second";
    EXPECT_GE(chunks, wanted);
    EXPECT_EQ(reader1.cursor(), reader2.cursor());
    EXPECT_EQ(reader1.gaps(), 0);
    EXPECT_EQ(reader1.missingFrames(), 0);
    EXPECT_EQ(reader2.gaps(), 0);
    EXPECT_EQ(mismatches, 0) << "every sample is the source's sample for its position";
    EXPECT_GE(mixer.blocksRendered(), chunks);
    EXPECT_GT(beepChunks, 0) << "a beep every second";
}

// A source that hangs the mixer thread inside a block: a restart must not wait for it beyond the
// one second it grants an earlier thread, and the stuck thread must not mix once it wakes.
TEST(AudioMixer, RestartDoesNotWaitForAStuckThread) {
    struct Stuck : ConstantSource {
        using ConstantSource::ConstantSource;
        bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override {
            if (hang.load()) {
                inside = true;
                while (hang.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return ConstantSource::render(frames, at, origin, into);
        }
        std::atomic<bool> hang{true};
        std::atomic<bool> inside{false};
    };
    AudioMixer mixer;
    auto stuck = std::make_shared<Stuck>(0.1f);
    mixer.setSource(stuck, audible());
    mixer.setLatency(0.05);
    mixer.start(HostClock::now());
    ASSERT_TRUE(mixerEventually([&] { return stuck->inside.load(); }));
    mixer.stop(); // gives up after a second; the thread is still inside its block

    auto restart = std::async(std::launch::async, [&] { mixer.start(HostClock::now()); });
    ASSERT_EQ(restart.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "start hung";
    EXPECT_TRUE(mixer.isRunning());
    // The new thread skips its blocks while the old one is still inside one, so the two never mix
    // into the same buses at once.
    const std::int64_t before = mixer.blocksRendered();
    stuck->hang = false; // the straggler wakes, finishes its block and leaves
    EXPECT_TRUE(mixerEventually([&] { return mixer.blocksRendered() > before + 3; }))
        << "the new thread mixes";
    mixer.stop();
    EXPECT_FALSE(mixer.isRunning());
}

namespace {

/// A capture as the mixer sees it: it keeps two blocks ahead of what the mixer has read, except at the
/// block that starts at `stallAt` (set once the mixer runs). There it is `behind` frames short of the
/// block's start for its first `shortAnswers` answers to `heldUntil`, as a capture whose thread was held
/// up; the sound it has by the time the block is mixed is what the block gets.
class HeldUpCapture : public AudioSource {
public:
    HeldUpCapture(std::int64_t behind, int shortAnswers) : behind_(behind), shortAnswers_(shortAnswers) {}

    Uuid id() const override { return id_; }
    bool render(int frames, const MediaTime& at, const MediaTime&, float* into) override {
        const std::int64_t position = AudioClock::position(at);
        const bool stalled = position == stallAt.load();
        const std::int64_t arrived =
            stalled && answersAtStall.load() <= shortAnswers_ ? position - behind_ : position + frames;
        for (std::int64_t k = 0; k < frames && position + k < arrived; ++k)
            into[2 * k] = into[2 * k + 1] = 0.25f;
        next.store(position + frames);
        return true;
    }
    std::optional<std::int64_t> heldUntil() const override {
        const std::int64_t position = next.load();
        if (position != stallAt.load()) return position + 2 * kMixerBlock;
        return answersAtStall.fetch_add(1) < shortAnswers_ ? position - behind_ : position + kMixerBlock;
    }

    std::atomic<std::int64_t> stallAt{INT64_MIN};
    std::atomic<std::int64_t> next{0};
    mutable std::atomic<int> answersAtStall{0};

private:
    Uuid id_ = Uuid::random();
    std::int64_t behind_;
    int shortAnswers_;
};
} // namespace

// A capture held up on its way delivers a block's sound after the block fell due: the block waits for
// it and mixes it at its place. One that stopped delivering long ago is not waited for. (No timing
// here: the capture delivers when the mixer has asked often enough, which only a waiting block does.)
TEST(AudioMixer, ABlockWaitsForACaptureStillOnItsWayButNotForOneThatStopped) {
    struct Case {
        const char* name;
        std::int64_t behind;
        bool waits;
    };
    for (const Case c : {Case{"held up for half a block", kMixerBlock / 2, true},
                         Case{"stopped a second ago", 48'000, false}}) {
        SCOPED_TRACE(c.name);
        AudioMixer mixer;
        mixer.setCaptureGrace(0.4); // a loaded test machine may hold the mixer thread back a while
        auto capture = std::make_shared<HeldUpCapture>(c.behind, 3);
        mixer.setSource(capture, audible());
        mixer.start(HostClock::now());
        ASSERT_TRUE(mixerEventually([&] { return mixer.blocksRendered() > 0; }));
        const std::int64_t stallAt = capture->next.load() + 10 * kMixerBlock;
        capture->stallAt = stallAt;
        // The tracks run the limiters' delay behind the blocks, so a track position holds the sound of
        // the same source position.
        ASSERT_TRUE(mixerEventually([&] { return mixer.trackRing(1).end() > stallAt + 2 * kMixerBlock; }));
        mixer.stop();
        if (mixer.jumps() > 0)
            GTEST_SKIP() << "the machine held the mixer thread back by more than half a second";

        const auto track = readRing(mixer.trackRing(1), stallAt, kMixerBlock);
        const auto silent = std::count(track.begin(), track.end(), 0.0f);
        if (c.waits) {
            EXPECT_EQ(capture->answersAtStall.load(), 4) << "the block asked until the sound was there";
            EXPECT_EQ(silent, 0) << "the late sound is mixed at its place";
        } else {
            EXPECT_EQ(capture->answersAtStall.load(), 1) << "the block did not wait";
            EXPECT_EQ(silent, 2 * kMixerBlock);
        }
    }
}
