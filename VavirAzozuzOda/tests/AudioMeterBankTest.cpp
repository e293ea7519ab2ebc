/*
 * Checks how a meter bank turns blocks rendered by a mixer into readings per source strip and per
 * track. Rendering leaves metered blocks waiting, and poll() collects them; when a poll finds no
 * new block, the time passed on the clock lets the meters fall instead. Both the clock and the
 * rendering are moved by hand, so the order of render, tick and poll decides each result. Clip
 * lights stay on until they are cleared.
 */
#include "MixerTestSupport.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace divezuz;
using namespace divezuz::testing;

namespace {
/// A bank on a hand-driven clock, over a mixer whose blocks are rendered by hand.
struct BankFixture {
    // Counted in nanoseconds: adding 1,000,000,000 moves the bank's clock on by one second. The
    // bank reads it through a lambda that captures this, so the fixture must stay where it was
    // built.
    std::uint64_t ticks = 1'000'000'000;
    AudioMixer mixer;
    AudioMeterBank bank{[this] { return ticks; }};
    std::int64_t next = 48'000LL * 100;

    void render(int blocks) {
        // Moves the mixer position on without touching the clock; time passes for the bank only
        // when a test changes ticks.
        for (int i = 0; i < blocks; ++i, next += 1024)
            mixer.renderBlock(next, 1024);
    }
};
} // namespace

TEST(AudioMeterBank, StripAndTrackReadingsFollowTheMixedSignal) {
    BankFixture f;
    auto source = std::make_shared<ConstantSource>(Uuid::random(), 0.5f, 0.25f);
    f.mixer.setSource(source, audible());
    f.render(5);
    const auto readings = f.bank.poll(f.mixer);
    ASSERT_EQ(readings.tracks.size(), 6u);
    const MeterReading& strip = readings.strips.at(source->id());
    // The channels are metered separately: 0.5 reads -6.02 dB and 0.25 reads -12.04 dB.
    EXPECT_NEAR(strip.peak[0], 20 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(strip.peak[1], 20 * std::log10(0.25), 1e-4);
    EXPECT_NEAR(readings.tracks[0].peak[0], 20 * std::log10(0.5), 1e-4);
    EXPECT_EQ(readings.tracks[0].gainReduction, 0);
    EXPECT_FALSE(readings.tracks[0].clipped);
}

TEST(AudioMeterBank, StoppedMixerMetersFallOnIdleBlocksAndSettleAtSilence) {
    BankFixture f;
    auto source = std::make_shared<ConstantSource>(1.0f);
    f.mixer.setSource(source, audible());
    f.render(3);
    auto readings = f.bank.poll(f.mixer);
    EXPECT_NEAR(readings.strips.at(source->id()).peak[0], 0, 1e-6);
    EXPECT_TRUE(readings.strips.at(source->id()).clipped);
    EXPECT_TRUE(readings.tracks[0].clipped) << "1.0 before the master limiter";

    f.ticks += 1'000'000'000; // one second with no blocks
    readings = f.bank.poll(f.mixer);
    // One idle second at the fast rate of 23.53 dB per second, starting from 0 dB.
    EXPECT_NEAR(readings.strips.at(source->id()).peak[0], -23.53, 1e-6);
    f.ticks += 10'000'000'000;
    readings = f.bank.poll(f.mixer);
    // Ten more seconds would put the peak near -259 dB; it is reported as silence instead of an
    // ever lower number.
    EXPECT_EQ(readings.strips.at(source->id()).peak[0], MeterReading::kSilence);
    EXPECT_EQ(readings.tracks[0].peak[0], MeterReading::kSilence);
    EXPECT_TRUE(readings.tracks[0].clipped) << "the clip indicator is latched";

    f.bank.resetClip(f.mixer, Uuid::random()); // no such meter: nothing happens
    f.bank.resetClip(f.mixer, source->id());
    readings = f.bank.poll(f.mixer);
    EXPECT_FALSE(readings.strips.at(source->id()).clipped);
    // Clearing by id reaches that one strip; the track's light needs the call without an id.
    EXPECT_TRUE(readings.tracks[0].clipped);
    f.bank.resetClip(f.mixer);
    readings = f.bank.poll(f.mixer);
    EXPECT_FALSE(readings.tracks[0].clipped);
}

TEST(AudioMeterBank, AClearPutsOutTheBlocksRenderedBeforeItThatNoPollHasMeteredYet) {
    BankFixture f;
    auto source = std::make_shared<ConstantSource>(1.0f);
    f.mixer.setSource(source, audible());
    f.render(1);
    auto readings = f.bank.poll(f.mixer);
    ASSERT_TRUE(readings.tracks[0].clipped);
    ASSERT_TRUE(readings.strips.at(source->id()).clipped);

    // Clipping blocks still in the rings when the lights are cleared.
    f.render(2);
    f.bank.resetClip(f.mixer);
    f.bank.resetClip(f.mixer, source->id());
    // The clock moves a full second although two blocks are waiting. If the next poll treated that
    // second as idle time, the peak would read -23.53 dB instead of 0.
    f.ticks += 1'000'000'000;
    readings = f.bank.poll(f.mixer);
    EXPECT_FALSE(readings.tracks[0].clipped);
    EXPECT_FALSE(readings.strips.at(source->id()).clipped);
    // Their levels count, and the time they covered is no idle time.
    EXPECT_NEAR(readings.strips.at(source->id()).peak[0], 0, 1e-6);

    f.render(1);
    readings = f.bank.poll(f.mixer);
    EXPECT_TRUE(readings.tracks[0].clipped) << "a block after the clear lights it again";
    EXPECT_TRUE(readings.strips.at(source->id()).clipped);
}

TEST(AudioMeterBank, DecayAppliesToStripMetersCreatedAfterwardsAndVanishedStripsStartOver) {
    BankFixture f;
    auto fast = std::make_shared<ConstantSource>(1.0f);
    f.mixer.setSource(fast, audible());
    f.render(1);
    // This poll creates the strip meter for the first source, so it has the fast rate before
    // setDecay() is called.
    f.bank.poll(f.mixer);
    f.bank.setDecay(MeterBallistics::Decay::slow);
    auto slow = std::make_shared<ConstantSource>(1.0f);
    f.mixer.setSource(slow, audible());
    f.render(1);
    // Meters the second source's block and creates its strip with the slow rate. The next poll
    // then finds nothing new and applies one idle second: -23.53 dB on the first strip, -8.57 dB
    // on the second.
    f.bank.poll(f.mixer);
    f.ticks += 1'000'000'000;
    auto readings = f.bank.poll(f.mixer);
    EXPECT_NEAR(readings.strips.at(fast->id()).peak[0], -23.53, 1e-6);
    EXPECT_NEAR(readings.strips.at(slow->id()).peak[0], -8.57, 1e-6);
    EXPECT_NEAR(readings.tracks[0].peak[0], -1 - 23.53, 1e-3)
        << "track meters (limited at -1 dB) keep the fast rate";

    f.mixer.removeSource(fast->id());
    // Polling while the source is absent is what lets its strip disappear before it is added
    // again.
    readings = f.bank.poll(f.mixer);
    EXPECT_FALSE(readings.strips.contains(fast->id()));
    f.mixer.setSource(fast, audible());
    // Nothing was rendered since the source came back, so any level shown here would be left over
    // from its earlier meter.
    readings = f.bank.poll(f.mixer);
    EXPECT_EQ(readings.strips.at(fast->id()).peak[0], MeterReading::kSilence)
        << "a re-added source starts silent";
}
