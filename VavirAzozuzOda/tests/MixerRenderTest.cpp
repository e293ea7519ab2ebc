/*
 * Calls the mixer's block render directly at chosen positions, so results depend on the order of
 * calls and hardly at all on elapsed time. A typical test adds sources, renders blocks through the
 * fixture, then reads the track, monitor or meter rings and compares them with levels worked out
 * by hand. Tracks run 96 frames behind the blocks while the monitor does not, so a track check
 * needs one more block rendered after the one it examines. The first block after a change carries
 * the fades, which is why steady levels are read from a later one.
 */
#include "MixerTestSupport.h"

#include "VavirAzozuzOda/audio/LimiterProcessor.h"
#include "VavirAzozuzOda/audio/PCMRingSource.h"

#include "platform/hostclock/HostClock.h"

#include <gtest/gtest.h>
#include <numbers>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

/// Drives the block render by hand (the mixer thread is never started).
struct MixerFixture {
    AudioMixer mixer;
    std::int64_t next = 48'000 * 1000; // host second 1,000

    /// Renders one block; returns its position.
    std::int64_t render() {
        // Positions count frames at 48 kHz, and each call moves on by exactly one block, so
        // successive calls are consecutive to the mixer. A test that writes to next between calls
        // creates a jump or picks another place on the timeline.
        const std::int64_t p = next;
        mixer.renderBlock(p, kMixerBlock);
        next += kMixerBlock;
        return p;
    }
    /// Track k's frames of the block at p (needs the next block rendered: the master limiters
    /// hold back their look-ahead).
    std::vector<float> track(int k, std::int64_t p) { return readRing(mixer.trackRing(k), p, kMixerBlock); }
    // The monitor bus passes through no master limiter, so its range ends with the block just
    // rendered and no following block is needed before reading it.
    std::vector<float> monitor(std::int64_t p) { return readRing(mixer.monitorRing(), p, kMixerBlock); }
};

// Ring contents are interleaved stereo: frame 100 has its left sample at index 200 and its right
// one at 201.
float left(const std::vector<float>& v, int frame) {
    return v[2 * static_cast<std::size_t>(frame)];
}
float right(const std::vector<float>& v, int frame) {
    return v[2 * static_cast<std::size_t>(frame) + 1];
}
} // namespace

TEST(MixerRender, WithoutSourcesEveryBlockAppendsSilenceAndMeters) {
    MixerFixture f;
    const std::int64_t p = f.render();
    EXPECT_EQ(f.mixer.trackRing(1).range(),
              (std::pair<std::int64_t, std::int64_t>{p - 96, p + kMixerBlock - 96}))
        << "the first block anchors the tracks 96 frames (the 2 ms look-ahead) behind";
    EXPECT_EQ(f.mixer.monitorRing().range(), (std::pair<std::int64_t, std::int64_t>{p, p + kMixerBlock}));
    f.render();
    // After two blocks the tracks end at p + 2 * kMixerBlock - 96. The 96 frames held back stay
    // constant instead of growing with each block.
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(f.mixer.trackRing(k).end(), p + 2 * kMixerBlock - 96);
        EXPECT_EQ(f.mixer.trackRing(k).epoch(), 1) << "consecutive blocks do not re-anchor";
    }
    auto rings = f.mixer.meterRings();
    int blocks = 0;
    // The meter rings are a zero-based array, so index 5 is the last of the six tracks. A silent
    // block still reports its full frame count, with zero peaks and sums and no gain reduction.
    rings.tracks[5]->drain([&](const MeterBlock& b) {
        EXPECT_EQ(b, (MeterBlock{{0, 0}, {0, 0}, kMixerBlock, false, 0}));
        ++blocks;
    });
    EXPECT_EQ(blocks, 2);
    // Track numbers outside 1 to 6 are clamped to the nearest valid one: 0 gives track 1 and 9
    // gives track 6.
    EXPECT_EQ(&f.mixer.trackRing(0), &f.mixer.trackRing(1));
    EXPECT_EQ(&f.mixer.trackRing(9), &f.mixer.trackRing(6));

    // Skipping ten blocks makes the next position non-consecutive. The rings then start over at
    // the new place, so the range begins at q - 96 on the tracks with nothing kept from before,
    // and the monitor's epoch goes from 1 to 2.
    f.next += 10 * kMixerBlock; // a jump
    const std::int64_t q = f.render();
    EXPECT_EQ(f.mixer.trackRing(3).range().first, q - 96);
    EXPECT_EQ(f.mixer.monitorRing().epoch(), 2);
}

TEST(MixerRender, ChannelSettingsShapeTheSteadyLevel) {
    struct Case {
        const char* what;
        std::function<void(AudioChannelSettings&)> configure;
        float left, right;  // steady level on track 1 for a source at 0.5 / 0.25
        float monitorL = 0; // steady level on the monitor bus
    };
    // -6 dB is a factor of about 0.501, so a source at 0.5 / 0.25 comes out near 0.251 / 0.125.
    const float halfGain = std::pow(10.0f, -6.0f / 20.0f);
    // Balance leaves the favoured side at unity and scales the other by the cosine of the amount
    // times a quarter turn. At -0.5 the right channel gets cos(pi/4), about 0.707, so 0.25 becomes
    // about 0.177.
    const float cosQuarter = std::cos(0.5f * std::numbers::pi_v<float> * 0.5f);
    // Settings beyond their range are expected to act like the limit: balance 3 behaves as fully
    // right, and a 40 dB fader as +26 dB, a factor of about 20. That fader case would give 10 / 5,
    // which the ceiling brings down to 1 / 0.5 because both channels share one gain.
    const std::vector<Case> cases = {
        {"unity", [](auto&) {}, 0.5f, 0.25f},
        {"fader -6 dB", [](auto& s) { s.gainDB = -6; }, 0.5f * halfGain, 0.25f * halfGain},
        {"fader at the floor", [](auto& s) { s.gainDB = -96; }, 0, 0},
        // +26 dB takes the left channel to 10: the 0 dB master ceiling scales both channels alike.
        {"fader above the cap", [](auto& s) { s.gainDB = 40; }, 1.0f, 0.5f},
        {"balance right", [](auto& s) { s.balance = 3; }, 0.5f * std::cos(std::numbers::pi_v<float> * 0.5f),
         0.25f},
        {"balance half left", [](auto& s) { s.balance = -0.5; }, 0.5f, 0.25f * cosQuarter},
        {"muted", [](auto& s) { s.muted = true; }, 0, 0},
        {"push-to-talk not held", [](auto& s) { s.push.pushToTalk = true; }, 0, 0},
        {"push-to-mute not held", [](auto& s) { s.push.pushToMute = true; }, 0.5f, 0.25f},
        {"monitor only", [](auto& s) { s.monitoring = MonitoringMode::monitorOnly; }, 0, 0, 0.5f},
        {"monitor and output", [](auto& s) { s.monitoring = MonitoringMode::monitorAndOutput; }, 0.5f, 0.25f,
         0.5f},
        {"not routed to track 1", [](auto& s) { s.tracks = TrackMask::track(2); }, 0, 0},
        {"not global and not active", [](auto& s) { s.global = false; }, 0, 0},
    };
    // Each case gets its own fixture, so neither fades nor queued meter blocks from one
    // configuration reach the next.
    for (const auto& c : cases) {
        MixerFixture f;
        f.mixer.setMaster(
            MasterSettings{.limiterEnabled = false}); // 0 dB ceiling: the +26 dB case clips there
        auto source = std::make_shared<ConstantSource>(Uuid::random(), 0.5f, 0.25f);
        AudioChannelSettings settings = audible();
        c.configure(settings);
        f.mixer.setSource(source, settings);
        f.render();
        const std::int64_t p = f.render(); // past the first block's fades
        f.render();
        const auto track = f.track(1, p);
        EXPECT_NEAR(left(track, 500), c.left, 1e-6) << c.what;
        EXPECT_NEAR(right(track, 500), c.right, 1e-6) << c.what;
        EXPECT_NEAR(left(f.monitor(p), 500), c.monitorL, 1e-6) << c.what;

        // The strip meter shows the level after fader and balance, before mute, push and activity.
        float meterPeak = -1;
        // The drain overwrites the value block by block and leaves the newest. Starting from -1
        // makes an empty meter ring fail the check below instead of passing as silence.
        f.mixer.meterRings().strips.at(source->id())->drain([&](const MeterBlock& b) {
            meterPeak = b.peak[0];
        });
        // The fader acts before the meter, so at its floor there is no level to expect. The muted,
        // unpressed, unrouted and inactive cases must still show one, which proves that their
        // strips keep being pulled and metered while nothing of them reaches the track.
        if (settings.gainDB > -96) {
            EXPECT_GT(meterPeak, 0) << c.what;
        }
    }
}

TEST(MixerRender, MuteAndPushKeysFadeOverOneBlock) {
    struct Case {
        const char* what;
        AudioChannelSettings settings;
        std::function<void(AudioMixer&, const Uuid&)> change;
        float from, to; // on-level before and after the change
    };
    AudioChannelSettings ptt = audible(), ptm = audible(), both = audible(), muted = audible();
    ptt.push.pushToTalk = true;
    ptt.push.releaseDelayMs = 500; // the delay belongs to whoever sets the flags: the mixer ignores it
    ptm.push.pushToMute = true;
    both.push = {true, true, 0};
    muted.muted = true;
    const std::vector<Case> cases = {
        {"unmute", muted, [](AudioMixer& m, const Uuid& id) { m.updateSettings(id, audible()); }, 0, 1},
        {"mute", audible(), [&](AudioMixer& m, const Uuid& id) { m.updateSettings(id, muted); }, 1, 0},
        {"push-to-talk pressed", ptt, [](AudioMixer& m, const Uuid& id) { m.setPushToTalkHeld(id, true); }, 0,
         1},
        {"push-to-talk released with a delay setting", ptt,
         [](AudioMixer& m, const Uuid& id) {
             // The press has to be taken in by a rendered block before the release. If both flags
             // changed between two blocks, the mixer would see no change and the strip would stay
             // at 0 instead of fading from 1.
             m.setPushToTalkHeld(id, true);
             m.renderBlock(0, kMixerBlock); // (a block elsewhere on the timeline takes the held state in)
             m.setPushToTalkHeld(id, false);
         },
         1, 0},
        {"push-to-mute pressed", ptm, [](AudioMixer& m, const Uuid& id) { m.setPushToMuteHeld(id, true); }, 1,
         0},
        {"push-to-mute pressed while talking", both,
         [](AudioMixer& m, const Uuid& id) {
             m.setPushToTalkHeld(id, true);
             m.renderBlock(0, kMixerBlock);
             m.setPushToMuteHeld(id, true);
         },
         1, 0},
        {"push-to-mute alone does not open push-to-talk", both,
         [](AudioMixer& m, const Uuid& id) { m.setPushToMuteHeld(id, false); }, 0, 0},
    };
    for (const auto& c : cases) {
        MixerFixture f;
        auto source = std::make_shared<ConstantSource>(0.5f);
        f.mixer.setSource(source, c.settings);
        f.render();
        c.change(f.mixer, source->id());
        f.next = 48'000 * 1000 +
                 kMixerBlock; // back on the fixture's timeline: no re-anchoring in the checked blocks
        const std::int64_t p = f.render();
        const std::int64_t q = f.render();
        f.render();
        const auto fade = f.track(1, p);
        const auto after = f.track(1, q);
        // The ramp advances by 1 / kMixerBlock per frame, so frame 0 still has the old level and
        // the new one is first reached at frame 0 of the next block. For unmute with 1024-frame
        // blocks, frame 256 is at 0.125 and frame 1023 just under 0.5.
        for (int j : {0, 256, 1023})
            EXPECT_NEAR(left(fade, j), 0.5f * (c.from + (c.to - c.from) * j / kMixerBlock), 1e-6)
                << c.what << " frame " << j;
        EXPECT_NEAR(left(after, 0), 0.5f * c.to, 1e-6) << c.what;
    }
}

TEST(MixerRender, SyncOffsetAndChainLatencyChooseTheReadPosition) {
    struct Case {
        const char* what;
        double syncOffsetMs;
        double chainLookaheadMs; // a limiter in the chain, 0: no chain
        std::int64_t readAhead;
    };
    // The read position is the block's position plus the chain latency minus the delay: a 10 ms
    // look-ahead is 480 frames and a 100 ms delay 4800, which gives -4320. A negative offset reads
    // ahead, limited to 2880 frames, and a delay stops at 96,000 frames.
    for (auto c : {
             Case{"no offset", 0, 0, 0},
             Case{"chain latency 480", 0, 10, 480},
             Case{"chain and a +100 ms delay", 100, 10, 480 - 4800},
             Case{"advance capped at the read-ahead limit", -2000, 0, 2880},
             Case{"delay beyond two seconds", 5000, 0, -96'000},
         }) {
        MixerFixture f;
        auto source = std::make_shared<ConstantSource>(0.1f);
        AudioChannelSettings settings = audible();
        settings.syncOffsetMs = c.syncOffsetMs;
        f.mixer.setSource(source, settings);
        if (c.chainLookaheadMs > 0) {
            auto limiter = std::make_shared<LimiterProcessor>(Uuid::random(), 48'000, kMixerBlock);
            limiter->update(AudioFilterSpec(Uuid::random(), AudioFilterKind::limiter, std::nullopt, true,
                                            {{"lookahead", c.chainLookaheadMs}}));
            // The strip has to exist by now, because installing a chain for an unknown identifier
            // is ignored.
            f.mixer.installChain(source->id(), {limiter});
        }
        const std::int64_t p = f.render();
        EXPECT_EQ(source->lastPosition.load(), p + c.readAhead) << c.what;
    }
}

TEST(MixerRender, ChainOutputLinesUpWithTheBlock) {
    MixerFixture f;
    // A click at one position; a 480-frame look-ahead limiter in the chain must not move it.
    struct Click : ConstantSource {
        using ConstantSource::ConstantSource;
        std::int64_t at = 0;
        bool render(int frames, const MediaTime& t, const MediaTime& o, float* into) override {
            ConstantSource::render(frames, t, o, into);
            const std::int64_t first = AudioClock::position(t);
            for (int i = 0; i < frames; ++i)
                into[2 * i] = into[2 * i + 1] = first + i == at ? 0.25f : 0.0f;
            return true;
        }
    };
    auto click = std::make_shared<Click>(0.0f);
    // The click belongs at frame 100 of the third block. With 480 frames of chain latency it is
    // already pulled during the second block, at index 644 of 1024; the limiter delays it by 480
    // to 1124, which is frame 100 of the next block.
    click->at = f.next + 2 * kMixerBlock + 100;
    f.mixer.setSource(click, audible());
    auto limiter = std::make_shared<LimiterProcessor>(Uuid::random(), 48'000, kMixerBlock);
    limiter->update(
        AudioFilterSpec(Uuid::random(), AudioFilterKind::limiter, std::nullopt, true, {{"lookahead", 10.0}}));
    f.mixer.installChain(click->id(), {limiter});
    // Three blocks carry the click through the chain and a fourth pushes the rest of its block out
    // of the master look-ahead.
    for (int i = 0; i < 5; ++i)
        f.render();
    const auto track = f.track(1, click->at - 100);
    EXPECT_EQ(left(track, 100), 0.25f);
    EXPECT_EQ(left(track, 99), 0.0f);
    EXPECT_EQ(left(track, 101), 0.0f);
}

TEST(MixerRender, ActivityFollowsTheTransitionCurveBlockByBlock) {
    MixerFixture f;
    auto source = std::make_shared<ConstantSource>(0.5f);
    AudioChannelSettings settings; // not global: silent until listed
    f.mixer.setSource(source, settings);
    EXPECT_FALSE(f.mixer.isActive(source->id()));
    const double start = static_cast<double>(f.next) / 48'000;
    f.mixer.setActivity({source->id()}, AudioMixer::ActivityTransition{start, 1.0});
    // The strip counts as active from the call on, even though its level is still 0 at the start
    // of the curve.
    EXPECT_TRUE(f.mixer.isActive(source->id()));

    float previous = 0;
    const auto smooth = [](double s) { return static_cast<float>(s * s * (3 - 2 * s)); };
    std::vector<std::int64_t> blocks;
    // Fifty blocks of 1024 frames last about 1.07 seconds, so the run goes past the end of the
    // one-second transition and the last level is clamped to 1.
    for (int b = 0; b < 50; ++b)
        blocks.push_back(f.render());
    f.render();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // The curve is evaluated once per block, at its middle, and the gain runs in a straight
        // line from the previous block's level to that value. Block 0 has its middle 512 frames
        // in, about 0.0107 of the way, so it ramps from 0 to only about 0.0003.
        const double middle = (static_cast<double>(blocks[b]) + 512) / 48'000;
        const float level = smooth(std::clamp(middle - start, 0.0, 1.0));
        const auto track = f.track(1, blocks[b]);
        EXPECT_NEAR(left(track, 0), 0.5f * previous, 1e-6) << "block " << b << " starts where the last ended";
        EXPECT_NEAR(left(track, 1023), 0.5f * (previous + (level - previous) * 1023 / kMixerBlock), 1e-6)
            << "block " << b;
        previous = level;
    }
    EXPECT_GT(previous, 0.99f);
}

TEST(MixerRender, InterruptedTransitionFadesFromWhereItWas) {
    MixerFixture f;
    auto source = std::make_shared<ConstantSource>(0.5f);
    f.mixer.setSource(source, AudioChannelSettings{});
    // Halfway through a long transition (long, so the moments between the calls do not matter).
    const double now = HostClock::seconds(HostClock::now());
    f.mixer.setActivity({source->id()}, AudioMixer::ActivityTransition{now - 50, 100});
    const double later = now + 1000;
    // The new transition takes its starting level from where the old one stands on the host clock
    // at this call, here 0.5. Its own start lies far ahead, so that level holds until then.
    f.mixer.setActivity({}, AudioMixer::ActivityTransition{later, 1});
    EXPECT_FALSE(f.mixer.isActive(source->id()));
    f.next = static_cast<std::int64_t>((later - 10) * 48'000); // before the new transition: its start level
    f.render();
    const std::int64_t p = f.render();
    f.render();
    // The source at 0.5 times the level 0.5 gives 0.25. The curve moves by about 0.015 per second
    // at its midpoint, so the tolerance allows roughly two thirds of a second between reading the
    // clock and the second call.
    EXPECT_NEAR(left(f.track(1, p), 0), 0.25f, 0.005f) << "the new fade starts from the midpoint level 0.5";
}

TEST(MixerRender, TracksAreLimitedMeteredAndMonitorIsHardClipped) {
    MixerFixture f;
    auto a = std::make_shared<ConstantSource>(0.6f);
    auto b = std::make_shared<ConstantSource>(0.6f);
    AudioChannelSettings s = audible();
    s.monitoring = MonitoringMode::monitorAndOutput;
    f.mixer.setSource(a, s);
    f.mixer.setSource(b, s);
    f.mixer.setMaster(MasterSettings{.gainDB = -6, .monitorGainDB = 0});
    // Two sources at 0.6 add up to 1.2, above the ceiling until the master gain has ramped down to
    // about 0.6. The extra blocks let the limiter's gain recover, so the later check sees the
    // master gain alone.
    for (int i = 0; i < 30; ++i)
        f.render(); // the first block still ramps down from unity master gain
    const std::int64_t p = f.render();
    f.render();
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    const auto track = f.track(1, p);
    for (int j = 0; j < kMixerBlock; ++j)
        ASSERT_LE(left(track, j), ceiling);
    EXPECT_NEAR(left(track, 500), 1.2f * std::pow(10.0f, -6.0f / 20.0f), 1e-5)
        << "master gain, under the ceiling";
    EXPECT_EQ(left(f.monitor(p), 500), 1.0f) << "the monitor ignores the master and is clipped at full scale";

    f.mixer.setMaster(MasterSettings{});
    for (int i = 0; i < 20; ++i)
        f.render();
    MeterBlock last;
    // Clipping is judged on the sum before the limiter but the peak after it, so one block can be
    // flagged as clipped and still stay under the ceiling. The expected reduction is -1 dB minus
    // the 1.58 dB of the 1.2 sum, about -2.58 dB.
    f.mixer.meterRings().tracks[0]->drain([&](const MeterBlock& m) { last = m; });
    EXPECT_TRUE(last.clipped) << "1.2 before the limiter counts as clipped";
    EXPECT_LE(last.peak[0], ceiling);
    EXPECT_NEAR(last.gainReduction, 20 * std::log10(ceiling / 1.2f), 0.01);
}

TEST(MixerRender, SidechainTableListsEveryStripInGraphOrder) {
    MixerFixture f;
    // Leaves the audio untouched and records the first left sample of the strip it watches. The
    // value stays at -1 if the sidechain lookup finds no buffer, so hearing 0 means the strip is
    // listed but has not rendered yet.
    struct Listener : AudioFilterProcessor {
        Uuid watched;
        float heard = -1;
        Uuid id() const override { return Uuid(); }
        AudioFilterKind kind() const override { return AudioFilterKind::gain; }
        void update(const AudioFilterSpec&) override {}
        void reset() override {}
        void process(StereoBuffer&, int, AudioProcessContext& context) override {
            if (auto buffer = context.sidechain(watched)) heard = buffer->left[0];
        }
    };
    // The first source has both the lower identifier and the earlier insertion, so it precedes the
    // second in the graph by either ordering.
    auto first =
        std::make_shared<ConstantSource>(*Uuid::parse("00000000-0000-4000-8000-000000000001"), 0.3f, 0.3f);
    auto second =
        std::make_shared<ConstantSource>(*Uuid::parse("00000000-0000-4000-8000-000000000002"), 0.7f, 0.7f);
    f.mixer.setSource(first, audible());
    f.mixer.setSource(second, audible());
    auto early = std::make_shared<Listener>();
    early->watched = second->id();
    auto late = std::make_shared<Listener>();
    late->watched = first->id();
    f.mixer.installChain(first->id(), {early});
    f.mixer.installChain(second->id(), {late});
    f.render();
    EXPECT_EQ(late->heard, 0.3f) << "a later strip hears the current block of an earlier one";
    EXPECT_EQ(early->heard, 0.0f) << "an earlier strip hears the previous block of a later one";
    // Changing the level tells the two blocks apart: the early listener must still hear 0.7 from
    // the block before, not the 0.9 rendered later in this one.
    second->left = 0.9f;
    f.render();
    EXPECT_EQ(early->heard, 0.7f);
}

namespace {
/// Uneven levels with runs of silence that straddle groups of four frames, and a silent second half
/// in every other block.
class PatternSource : public AudioSource {
public:
    Uuid id() const override { return id_; }
    bool render(int frames, const MediaTime& at, const MediaTime&, float* into) override {
        const std::int64_t p = AudioClock::position(at);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                into[2 * i + c] = sample(p + i, c);
        return true;
    }
    // A pure function of position and channel, so the test can recompute exactly what the mixer
    // was given. Five frames in every fifteen are silent, and the channels have opposite signs and
    // different sizes, so a swapped channel or a peak without absolute value shows up.
    static float sample(std::int64_t frame, int channel) {
        if ((frame / 5) % 3 == 0 || (frame / kMixerBlock % 2 == 1 && frame % kMixerBlock >= kMixerBlock / 2))
            return 0;
        return (channel == 0 ? 0.3f : -0.7f) * std::sin(0.37f * static_cast<float>(frame)) + 1e-4f;
    }

private:
    Uuid id_ = Uuid::random();
};
} // namespace

TEST(MixerRender, StripMeterHoldsThePeakAndTheInOrderSumOfSquaresToTheBit) {
    MixerFixture f;
    auto source = std::make_shared<PatternSource>();
    f.mixer.setSource(source, audible());
    std::vector<std::int64_t> positions;
    for (int i = 0; i < 4; ++i)
        positions.push_back(f.render());
    std::vector<MeterBlock> blocks;
    f.mixer.meterRings().strips.at(source->id())->drain([&](const MeterBlock& b) { blocks.push_back(b); });
    ASSERT_EQ(blocks.size(), positions.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (int c = 0; c < 2; ++c) {
            // The reference sums in float and in frame order on purpose. Float addition rounds at
            // each step, so a double accumulator or a different grouping could change the last
            // bits and fail the exact comparison. The first block can be checked too, because the
            // strip meter sits before the activity and mute fades.
            float peak = 0, sum = 0;
            for (std::int64_t i = positions[b]; i < positions[b] + kMixerBlock; ++i) {
                const float v = PatternSource::sample(i, c);
                peak = std::max(peak, std::abs(v));
                sum += v * v;
            }
            EXPECT_EQ(std::bit_cast<std::uint32_t>(blocks[b].peak[c]), std::bit_cast<std::uint32_t>(peak))
                << "block " << b << " channel " << c;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(blocks[b].sumSquares[c]),
                      std::bit_cast<std::uint32_t>(sum))
                << "block " << b << " channel " << c << ": " << blocks[b].sumSquares[c] << " vs " << sum;
        }
    }
}

TEST(MixerRender, LateSoundOfEverySourceIsCountedAlsoAfterItsRemoval) {
    MixerFixture f;
    auto mic = std::make_shared<PCMRingSource>(Uuid::random(), 2);
    auto page = std::make_shared<PCMRingSource>(Uuid::random(), 2);
    f.mixer.setSource(mic, audible());
    f.mixer.setSource(page, audible());
    const std::vector<float> sound(2 * kMixerBlock, 0.25f);
    // This sound arrives before its block is rendered and therefore is not late. The other source
    // has nothing for that block, and missing sound alone does not raise the count.
    mic->push(sound.data(), kMixerBlock, AudioClock::time(f.next));
    const std::int64_t p = f.render();
    EXPECT_EQ(f.mixer.lateFrames(), 0);
    EXPECT_FLOAT_EQ(left(readRing(mic->ring(), p, kMixerBlock), 0), 0.25f);
    // Both come one block late: the mix already holds silence there.
    const std::int64_t q = f.render();
    mic->push(sound.data(), kMixerBlock, AudioClock::time(q));
    page->push(sound.data(), kMixerBlock, AudioClock::time(q));
    // Each source contributes one whole block that came after its position had been mixed. The
    // total is read without another render and must survive removal, replacement and clearing, so
    // it may not depend on the sources still being present.
    EXPECT_EQ(f.mixer.lateFrames(), 2 * kMixerBlock);
    f.mixer.removeSource(page->id());
    EXPECT_EQ(f.mixer.lateFrames(), 2 * kMixerBlock);
    // A new object under the mic's identifier keeps its predecessor's count in the total.
    f.mixer.setSource(std::make_shared<PCMRingSource>(mic->id(), 2), audible());
    EXPECT_EQ(f.mixer.lateFrames(), 2 * kMixerBlock);
    f.mixer.removeAllSources();
    EXPECT_EQ(f.mixer.lateFrames(), 2 * kMixerBlock);
}
