/*
 * Drives a look-ahead limiter at two levels: the bare core with hand-built parameters, and the
 * processor that takes filter specs in decibels and milliseconds. The core works in place on left
 * and right arrays and returns a gain per block. Its output is the input from `delay` frames
 * earlier times the current gain, so expected values are looked up at index i - delay. Parameters
 * must go through rebuild() before the first process(), and again when the ceiling changes. State
 * carries over between blocks, so signals are cut into lengths that do not line up with the core's
 * ring sizes.
 */
#include "VavirAzozuzOda/audio/DSP.h"
#include "VavirAzozuzOda/audio/LimiterCore.h"
#include "VavirAzozuzOda/audio/LimiterProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace divezuz;

namespace {
// The gain of -6 dB, 10^(-6/20). Signals at 0.5 sit just below it and pass untouched, which
// several tests rely on.
constexpr float kMinus6 = 0.5011872f;

// Converts user units into what the core takes: a linear ceiling, a per-sample release coefficient
// for 48 kHz, and the look-ahead in frames, so a delay of 144 is 3 ms.
LimiterParams paramsFor(float ceilingDB, float releaseMs, std::int64_t delay) {
    return {DSP::dbToGain(ceilingDB), DSP::coefficient(releaseMs, 48'000), delay};
}

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n, float value = 0) : l(n, value), r(n, value) {}
};

/// Runs the core over the signal in blocks of `block` frames; returns the smallest block gain.
float runLimiter(LimiterCore& core, Stereo& s, const LimiterParams& p, std::size_t block = 1024) {
    // Starts at unity, so a run without any reduction returns exactly 1. The signal is overwritten
    // with the output; a test that still needs its input must copy it first.
    float smallest = 1;
    for (std::size_t at = 0; at < s.l.size(); at += block) {
        // The last block may be shorter: 10,000 frames in blocks of 1,024 end with one of 784.
        const auto n = static_cast<std::int64_t>(std::min(block, s.l.size() - at));
        smallest = std::min(smallest, core.process(s.l.data() + at, s.r.data() + at, n, p));
    }
    return smallest;
}
} // namespace

// A look-ahead of 480 frames needs a window of 481, the current frame included. The expected sizes
// are powers of two that hold it: 512 for the deque and the box, 1,024 for the history.
TEST(LimiterCore, SizesFollowTheLargestLookAhead) {
    LimiterCore core(480);
    EXPECT_EQ(core.historySize(), 1024);
    EXPECT_EQ(core.dequeCapacity(), 512);
    EXPECT_EQ(core.boxCapacity(), 512);
}

TEST(LimiterCore, QuietSignalIsAPureDelay) {
    // Covers no delay at all, a single frame, and the largest delay the core was made for.
    for (std::int64_t delay : {0, 1, 96, 144, 480}) {
        LimiterCore core(480);
        const auto p = paramsFor(-6, 60, delay);
        core.rebuild(p);
        Stereo s(10'000);
        for (std::size_t i = 0; i < s.l.size(); ++i) {
            // The peaks, 0.5 and 0.3, stay under the ceiling of 0.5012, so the gain has to be
            // exactly 1 and the comparisons below can be exact rather than near.
            s.l[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
            s.r[i] = -0.3f * std::sin(0.02f * static_cast<float>(i));
        }
        const Stereo in = s;
        // Blocks of 1,000 frames do not divide the history of 1,024, so the ring wraps at a
        // different place in successive blocks.
        EXPECT_EQ(runLimiter(core, s, p, 1000), 1.0f);
        for (std::size_t i = 0; i < s.l.size(); ++i) {
            const float l = i < static_cast<std::size_t>(delay) ? 0.0f : in.l[i - delay];
            const float r = i < static_cast<std::size_t>(delay) ? 0.0f : in.r[i - delay];
            ASSERT_EQ(s.l[i], l) << "delay " << delay << " frame " << i;
            ASSERT_EQ(s.r[i], r) << "delay " << delay << " frame " << i;
        }
    }
}

TEST(LimiterCore, ASinglePeakIsMetByAGainRampOfWindowLength) {
    // The window holds the delayed frame and the 144 after it. A peak therefore influences 145
    // output frames before it has left the delay line.
    const std::int64_t delay = 144, window = delay + 1;
    LimiterCore core(480);
    const auto p = paramsFor(-6, 60, delay);
    core.rebuild(p);
    // A low constant level shows the applied gain; one full-scale sample sits at frame 2,000.
    Stereo s(4096, 0.01f);
    const std::size_t spike = 2000;
    s.l[spike] = 1.0f;
    runLimiter(core, s, p, 512);
    for (std::int64_t j = 0; j < delay; ++j) {
        const std::size_t out =
            spike + static_cast<std::size_t>(j); // output frame carrying input out - delay
        // The gain falls in equal steps of (1 - 0.5012) / 145, about 0.00344. At j = 0 it is
        // 0.9966 and at j = 143 it is 0.5046; the following frame carries the peak itself at the
        // full reduction.
        const float expected =
            1.0f - static_cast<float>(j + 1) * (1.0f - kMinus6) / static_cast<float>(window);
        EXPECT_NEAR(s.l[out] / 0.01f, expected, 2e-5) << "step " << j;
    }
    EXPECT_NEAR(s.l[spike + delay], kMinus6, 1e-6) << "the peak leaves the delay line fully limited";
    // The near check above would accept a value slightly over the ceiling; this one does not.
    EXPECT_LE(s.l[spike + delay], kMinus6);
    EXPECT_EQ(s.l[spike - 1], 0.01f) << "nothing moves before the window reaches the peak";
    EXPECT_GT(s.l[spike + delay + 1] / 0.01f, kMinus6) << "then the gain releases";
}

TEST(LimiterCore, NeverExceedsItsCeilingOnPeakySignals) {
    struct Case {
        float ceilingDB;
        float releaseMs;
        std::int64_t delay;
        std::size_t block;
    };
    // A fixed seed gives the same signal on each run, so a failing frame number can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::uniform_real_distribution<float> peak(-4.0f, 4.0f);
    // The cases reach the corners: a window of one frame (delay 0), blocks of a single frame, a
    // block length of 333 that does not fit the ring, and ceilings from 0 dB down to -60 dB.
    for (auto c : {Case{-6, 60, 144, 1024}, Case{-1, 1, 96, 1024}, Case{-20, 1000, 480, 333},
                   Case{0, 60, 0, 64}, Case{-60, 5, 10, 1}}) {
        LimiterCore core(480);
        const auto p = paramsFor(c.ceilingDB, c.releaseMs, c.delay);
        core.rebuild(p);
        Stereo s(48'000);
        for (std::size_t i = 0; i < s.l.size(); ++i) {
            s.l[i] = noise(random);
            s.r[i] = noise(random);
            if (i % 997 == 0) s.l[i] = peak(random);
            if (i % 1499 == 0) s.r[i] = peak(random);
            // Runs after the peaks are placed, so it scales those too. A burst takes the right
            // channel from 0.2 to as much as 2, which exceeds even the 0 dB ceiling.
            if (i % 4801 < 200) s.r[i] *= 10; // bursts
        }
        const float smallest = runLimiter(core, s, p, c.block);
        // Shows that the limiter had work to do; otherwise the ceiling checks below could pass on
        // a signal that was never too loud.
        EXPECT_LT(smallest, 1.0f);
        for (std::size_t i = 0; i < s.l.size(); ++i) {
            // Compared without a tolerance: rounding may not push a sample over the ceiling
            // either.
            ASSERT_LE(std::abs(s.l[i]), p.ceiling) << c.ceilingDB << " dB, frame " << i;
            ASSERT_LE(std::abs(s.r[i]), p.ceiling) << c.ceilingDB << " dB, frame " << i;
        }
    }
}

TEST(LimiterCore, FullScaleSineSettlesAtTheCeilingGain) {
    LimiterCore core(480);
    const auto p = paramsFor(-6, 60, 144);
    core.rebuild(p);
    Stereo s(48'000);
    for (std::size_t i = 0; i < s.l.size(); ++i) // 1 kHz: every 48th sample is exactly 1.0
        s.l[i] = s.r[i] =
            static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48'000));
    Stereo in = s;
    float last = 1;
    for (std::size_t at = 0; at < s.l.size(); at += 1024) {
        const auto n = static_cast<std::int64_t>(std::min<std::size_t>(1024, s.l.size() - at));
        // Overwritten on each pass, so the value left is the gain of the final block, long after
        // the start-up ramp.
        last = core.process(s.l.data() + at, s.r.data() + at, n, p);
    }
    EXPECT_NEAR(last, kMinus6, 1e-6);
    // The first half second is left out, as the gain is still settling there. Later the 145-frame
    // window spans three periods of 48 samples, so it holds a full-scale peak at any moment and
    // the gain has no reason to move.
    for (std::size_t i = 24'000; i < s.l.size(); ++i) {
        ASSERT_LE(std::abs(s.l[i]), kMinus6);
        ASSERT_NEAR(s.l[i], in.l[i - 144] * kMinus6, 1e-6) << "a constant gain once settled, frame " << i;
    }
}

TEST(LimiterCore, NonFiniteFramesBecomeSilenceAndDoNotPoisonLaterBlocks) {
    LimiterCore core(480);
    // With no look-ahead, output frame i is input frame i, so the damaged frames can be checked at
    // their own index.
    const auto p = paramsFor(-6, 60, 0);
    core.rebuild(p);
    Stereo s(64, 0.25f);
    s.l[10] = std::numeric_limits<float>::infinity();
    s.r[20] = std::numeric_limits<float>::quiet_NaN();
    s.l[30] = 0.9f;
    core.process(s.l.data(), s.r.data(), 64, p);
    // One bad sample silences both channels of its frame: left is infinite at frame 10, yet right
    // must be 0 as well.
    EXPECT_EQ(s.l[10], 0.0f);
    EXPECT_EQ(s.r[10], 0.0f);
    EXPECT_EQ(s.l[20], 0.0f);
    EXPECT_EQ(s.r[20], 0.0f);
    EXPECT_EQ(s.l[5], 0.25f);
    EXPECT_LE(s.l[30], kMinus6 + 1e-7f);
    // One second of quiet signal is many times the 60 ms release. The last sample is compared
    // exactly, so the gain must really arrive at 1 and not just come close.
    Stereo after(48'000, 0.25f);
    runLimiter(core, after, p);
    for (float v : after.l)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(after.l.back(), 0.25f) << "released back to unity";
}

TEST(LimiterCore, RebuildAppliesANewCeilingToAudioAlreadyInTheDelayLine) {
    LimiterCore core(480);
    auto p = paramsFor(0, 60, 96);
    core.rebuild(p);
    Stereo loud(512, 0.8f); // below a 0 dB ceiling
    core.process(loud.l.data(), loud.r.data(), 512, p);
    p = paramsFor(-6, 60, 96);
    // The last 96 frames of the loud block are still in the delay line and were accepted under the
    // old ceiling. Rebuilding must judge them again: 0.8 needs a gain of 0.5012 / 0.8 = 0.626 from
    // the first frame, without a ramp down from 1.
    core.rebuild(p);
    Stereo next(512, 0.8f);
    core.process(next.l.data(), next.r.data(), 512, p);
    for (float v : next.l)
        ASSERT_LE(v, kMinus6) << "limited from the first frame after the change";
    EXPECT_NEAR(next.l[0], kMinus6, 1e-6);
}

namespace {
// The threshold is the output ceiling in dB, and the two times are in milliseconds. Every call
// makes a new id.
AudioFilterSpec limiterSpec(double thresholdDB, double releaseMs, double lookaheadMs) {
    return AudioFilterSpec(Uuid::random(), AudioFilterKind::limiter, std::nullopt, true,
                           {{"threshold", thresholdDB}, {"release", releaseMs}, {"lookahead", lookaheadMs}});
}

// The buffer points into the two vectors, so processing it changes l and r directly. It must be
// declared after them, since members are initialised in declaration order, and a copied Block
// would still point at the original's samples.
struct Block {
    std::vector<float> l, r;
    StereoBuffer buffer;
    explicit Block(int n, float value = 0) : l(n, value), r(n, value), buffer{l.data(), r.data(), n} {}
};
} // namespace

TEST(LimiterProcessor, ReportsItsLookAheadAsLatencyAtOnce) {
    struct Case {
        double lookaheadMs;
        int latency;
    };
    LimiterProcessor limiter(Uuid::random(), 48'000, 1024);
    EXPECT_EQ(limiter.kind(), AudioFilterKind::limiter);
    EXPECT_EQ(limiter.latencyFrames(), 0);
    EXPECT_EQ(limiter.gainReductionDB(), 0);
    EXPECT_EQ(limiter.maxDelay(), 480);
    // At 48 kHz a millisecond is 48 frames, so 3 ms gives 144. Values outside 0 to 10 ms are
    // clamped: 25 ms becomes 480 frames and -4 ms becomes 0. No block is processed in between, so
    // update() alone must set the latency.
    for (auto c : {Case{3, 144}, Case{10, 480}, Case{0, 0}, Case{2, 96}, Case{25, 480}, Case{-4, 0}}) {
        limiter.update(limiterSpec(-6, 60, c.lookaheadMs));
        EXPECT_EQ(limiter.latencyFrames(), c.latency) << c.lookaheadMs << " ms";
    }
}

TEST(LimiterProcessor, FullScaleSineReportsSixDecibelsOfReductionAndStaysUnderTheCeiling) {
    LimiterProcessor limiter(Uuid::random(), 48'000, 1024);
    limiter.update(limiterSpec(-6, 60, 3));
    AudioProcessContext context(48'000, 1024, 0);
    std::int64_t frame = 0;
    for (int b = 0; b < 50; ++b) {
        Block block(1024);
        // The frame counter runs on across blocks, which keeps the sine continuous; a jump at a
        // block edge would be a different signal.
        for (int i = 0; i < 1024; ++i, ++frame)
            block.l[i] = block.r[i] =
                static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * frame / 48'000));
        limiter.process(block.buffer, 1024, context);
        for (int i = 0; i < 1024; ++i)
            ASSERT_LE(std::abs(block.l[i]), kMinus6);
    }
    EXPECT_NEAR(limiter.gainReductionDB(), -6.0, 1e-3);
}

TEST(LimiterProcessor, ResetClearsTheReductionAndTheHistoryOnTheNextBlock) {
    LimiterProcessor limiter(Uuid::random(), 48'000, 1024);
    limiter.update(limiterSpec(-6, 60, 2)); // 96 frames
    AudioProcessContext context(48'000, 1024, 0);
    Block loud(1024, 0.9f);
    limiter.process(loud.buffer, 1024, context);
    // 0.9 against a ceiling of 0.5012 needs about -5.1 dB.
    EXPECT_LT(limiter.gainReductionDB(), -1);

    limiter.reset();
    EXPECT_EQ(limiter.gainReductionDB(), 0) << "reads 0 until the next block";
    // A zero-length block must leave the reset pending. If it used the request up, the next real
    // block would still start with the loud frames in the delay line.
    Block empty(4, 0.3f);
    limiter.process(empty.buffer, 0, context);
    EXPECT_EQ(empty.l[0], 0.3f) << "an empty block changes nothing and takes no request";

    Block quiet(1024, 0.25f);
    limiter.process(quiet.buffer, 1024, context);
    EXPECT_EQ(quiet.l[95], 0.0f) << "the delay line restarts from silence";
    EXPECT_EQ(quiet.l[96], 0.25f) << "and at unity gain";
    EXPECT_EQ(limiter.gainReductionDB(), 0);
}

TEST(LimiterProcessor, CeilingChangeTakesEffectFromTheNextBlock) {
    LimiterProcessor limiter(Uuid::random(), 48'000, 1024);
    AudioProcessContext context(48'000, 1024, 0);
    limiter.update(limiterSpec(0, 60, 2));
    Block first(1024, 0.8f);
    limiter.process(first.buffer, 1024, context);
    // Frame 500 is well past the 96 frames of silence that the delay puts in front.
    EXPECT_EQ(first.l[500], 0.8f);
    limiter.update(limiterSpec(0, 200, 2)); // release only: nothing is rebuilt, nothing changes
    Block second(1024, 0.8f);
    limiter.process(second.buffer, 1024, context);
    // The first output frame comes from the end of the previous block. A delay line cleared by the
    // release change would give 0 here.
    EXPECT_EQ(second.l[0], 0.8f);
    limiter.update(limiterSpec(-12, 200, 2));
    Block third(1024, 0.8f);
    limiter.process(third.buffer, 1024, context);
    EXPECT_NEAR(third.l[0], DSP::dbToGain(-12), 1e-6) << "audio already in the delay line is limited at once";
    // From 0.8 down to 0.2512 is a gain of 0.314, or about -10.1 dB: the reduction is measured
    // from the signal and is not the ceiling itself.
    EXPECT_NEAR(limiter.gainReductionDB(), DSP::gainToDB(DSP::dbToGain(-12) / 0.8f), 1e-3);
}

// Quiet sound, silence, negative zeros and a NaN in blocks of several lengths, which cross the history's
// end at different frames: every frame comes out as the frame `delay` before it, bit for bit, and the NaN
// as +0, whether the block passed through, was all silence or had the delay line still draining.
TEST(LimiterCore, SilenceAfterSoundStillDrainsTheDelayLineBitForBit) {
    enum class Kind { sound, silence, negativeZero, nan };
    const std::vector<Kind> blocks = {Kind::sound,   Kind::silence, Kind::silence,      Kind::silence,
                                      Kind::sound,   Kind::silence, Kind::negativeZero, Kind::silence,
                                      Kind::silence, Kind::nan,     Kind::silence,      Kind::silence};
    // With a delay of 480 and blocks of 64 frames, sound takes more than seven blocks to leave the
    // delay line, so silent blocks arrive while it drains. Blocks of 3,000 frames are longer than
    // the whole history.
    for (std::int64_t delay : {0, 1, 96, 480}) {
        for (std::size_t block : {64, 700, 1024, 3000}) {
            LimiterCore core(480);
            const auto p = paramsFor(-6, 60, delay);
            core.rebuild(p);
            Stereo s(blocks.size() * block);
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                for (std::size_t j = 0; j < block; ++j) {
                    const std::size_t i = b * block + j;
                    const float v = 0.4f * std::sin(0.05f * static_cast<float>(i));
                    // The sound peaks at 0.4, under the ceiling, so the gain stays at 1 and bits
                    // can be compared. Only the left channel gets negative zeros.
                    s.l[i] = blocks[b] == Kind::sound ? v : blocks[b] == Kind::negativeZero ? -0.0f : 0.0f;
                    s.r[i] = blocks[b] == Kind::sound ? -v : 0.0f;
                }
                if (blocks[b] == Kind::nan)
                    s.r[b * block + block / 2] = std::numeric_limits<float>::quiet_NaN();
            }
            // Built before the run, because the core overwrites s. The first `delay` frames keep
            // the +0 they are created with.
            Stereo expected(s.l.size());
            for (std::size_t i = static_cast<std::size_t>(delay); i < s.l.size(); ++i) {
                expected.l[i] = s.l[i - delay];
                expected.r[i] = std::isnan(s.r[i - delay]) ? 0.0f : s.r[i - delay];
            }
            runLimiter(core, s, p, block);
            for (std::size_t i = 0; i < s.l.size(); ++i) {
                // Compares bit patterns because -0.0f == 0.0f holds for floats, so an ordinary
                // comparison would miss a lost sign.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(s.l[i]), std::bit_cast<std::uint32_t>(expected.l[i]))
                    << "delay " << delay << ", blocks of " << block << ", frame " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(s.r[i]), std::bit_cast<std::uint32_t>(expected.r[i]))
                    << "delay " << delay << ", blocks of " << block << ", frame " << i;
            }
        }
    }
}
