/*
 * Tests the two halves of metering: a ring that carries blocks from a writing thread to a reading
 * one, and the ballistics that turn such blocks into peak, hold, RMS, clip and gain reduction
 * readings. The ring may drop old blocks when the reader is slow but must keep the rest whole and
 * in order. The ballistics measure time by the frame count of the blocks fed, so a test makes
 * seconds pass by choosing frame counts, or by calling idle().
 */
#include "VavirAzozuzOda/audio/MeterBallistics.h"
#include "VavirAzozuzOda/audio/MeterRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace divezuz;

namespace {
// Gives both channels the same values. The second argument is a sum of squares over the block, not
// a mean.
MeterBlock block(float peak, float sumSquares = 0, std::int32_t frames = 1024, bool clipped = false,
                 float reduction = 0) {
    return {{peak, peak}, {sumSquares, sumSquares}, frames, clipped, reduction};
}

// The ring tests use the frame count as a serial number, so the returned list shows which blocks
// arrived and in what order.
std::vector<std::int32_t> drainFrames(MeterRing& ring) {
    std::vector<std::int32_t> got;
    ring.drain([&](const MeterBlock& b) { got.push_back(b.frames); });
    return got;
}

MeterBallistics trackMeter() {
    return {MeterBallistics::Decay::fast, 20, 0.3};
}
} // namespace

TEST(MeterRing, DeliversUnreadBlocksInOrderAndAtMostTheNewest120) {
    struct Case {
        int pushes;
        int first, count;
    };
    // With 121 pushes the oldest block, number 0, is gone and delivery starts at 1; with 300 it
    // starts at 180.
    for (auto c : {Case{0, 0, 0}, Case{5, 0, 5}, Case{120, 0, 120}, Case{121, 1, 120}, Case{300, 180, 120}}) {
        MeterRing ring;
        for (int i = 0; i < c.pushes; ++i)
            ring.push(block(0, 0, i));
        const auto got = drainFrames(ring);
        ASSERT_EQ(static_cast<int>(got.size()), c.count) << c.pushes;
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(got[i], c.first + i);
        EXPECT_TRUE(drainFrames(ring).empty()) << "a second drain has nothing new";
    }
}

// The mixer thread laps a slow reader: every block delivered must be whole, and in order.
TEST(MeterRing, AReaderRacingTheWriterGetsOnlyWholeBlocksInOrder) {
    MeterRing ring;
    constexpr std::int32_t total = 200'000;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (std::int32_t i = 1; i <= total; ++i) {
            // Every field is derived from i, so a block mixed from two writes disagrees with
            // itself. Numbers up to 200,000 are exact in a float, which makes equality a valid
            // test.
            const auto v = static_cast<float>(i);
            ring.push({{v, v}, {v, v}, i, (i & 1) != 0, v});
        }
        done = true;
    });
    std::int32_t last = 0;
    int delivered = 0;
    bool whole = true;
    auto check = [&](const MeterBlock& b) {
        const auto v = static_cast<float>(b.frames);
        // Requires a growing number but not a successor, since blocks lost to lapping leave gaps.
        whole = whole && b.frames > last && b.peak == std::array<float, 2>{v, v} &&
                b.sumSquares == std::array<float, 2>{v, v} && b.gainReduction == v &&
                b.clipped == ((b.frames & 1) != 0);
        last = b.frames;
        ++delivered;
    };
    while (!done)
        ring.drain(check);
    writer.join();
    // The writer may push its last blocks after the loop's final drain and before `done` is seen,
    // so what remains is collected after the join.
    ring.drain(check);
    EXPECT_TRUE(whole);
    EXPECT_EQ(last, total) << "the newest block is always delivered once the writer rests";
    EXPECT_GT(delivered, 0);
}

TEST(MeterBallistics, DecayNamesAndRawValues) {
    using D = MeterBallistics::Decay;
    EXPECT_EQ(MeterBallistics::named("medium"), D::medium);
    EXPECT_EQ(MeterBallistics::named("slow"), D::slow);
    // Names are case-sensitive, and an unknown or empty one falls back to fast. Raw values must
    // match a rate exactly, and 11.7 gives no result.
    EXPECT_EQ(MeterBallistics::named("Slow"), D::fast);
    EXPECT_EQ(MeterBallistics::named(""), D::fast);
    EXPECT_EQ(MeterBallistics::decayFromRawValue(11.76), D::medium);
    EXPECT_FALSE(MeterBallistics::decayFromRawValue(11.7));
    EXPECT_EQ(MeterBallistics::name(D::slow), "slow");
    EXPECT_EQ(MeterBallistics(D::slow, 20, 0.3).decayDBPerSecond, 8.57);
}

TEST(MeterBallistics, PeakFallsAtTheDecayRateUntilItIsGone) {
    struct Case {
        double silentSeconds;
        double peak; // NaN: -∞
    };
    // The expected peak is the silent time multiplied by 23.53 dB per second, so 2.5 s gives
    // -58.825. After 5 s the reading is still a number; after 5.2 s, at about -122.4 dB, it has
    // become silence.
    for (auto c : {Case{0, 0}, Case{1, -23.53}, Case{2.5, -58.825}, Case{5, -117.65}, Case{5.2, NAN}}) {
        auto m = trackMeter();
        m.feed(block(1.0f), 48'000);
        EXPECT_EQ(m.reading.peak[0], 0);
        if (c.silentSeconds > 0)
            m.feed(block(0, 0, static_cast<std::int32_t>(c.silentSeconds * 48'000)), 48'000);
        if (std::isnan(c.peak)) {
            EXPECT_EQ(m.reading.peak[0], MeterReading::kSilence) << c.silentSeconds;
        } else {
            EXPECT_NEAR(m.reading.peak[0], c.peak, 1e-9) << c.silentSeconds;
            EXPECT_NEAR(m.reading.maxPeak(), c.peak, 1e-9);
        }
    }
}

TEST(MeterBallistics, HoldStaysTwentySecondsThenFallsButNotBelowThePeak) {
    auto m = trackMeter();
    m.feed(block(1.0f), 48'000);
    const MeterBlock quiet = block(0.1f, 0, 4800); // -20 dB, 0.1 s blocks
    // 199 blocks of 0.1 s make 19.9 s, just inside the hold time.
    for (int i = 0; i < 199; ++i)
        m.feed(quiet, 48'000);
    EXPECT_EQ(m.reading.hold[0], 0) << "held for 20 s";
    m.feed(quiet, 48'000);
    m.feed(quiet, 48'000);
    // One block lowers the hold by 2.353 dB. The two bounds accept one step (-2.353) or two
    // (-4.706) after the 20 s are over.
    EXPECT_LT(m.reading.hold[0], -2.3) << "then falls by the decay per block";
    EXPECT_GT(m.reading.hold[0], -4.8);
    // Ten more seconds of falling would be 235 dB, so only the current peak at -20 dB can stop it.
    for (int i = 0; i < 100; ++i)
        m.feed(quiet, 48'000);
    EXPECT_NEAR(m.reading.hold[0], -20, 1e-6) << "never below the current peak";
}

TEST(MeterBallistics, ClipLatchesUntilReset) {
    auto m = trackMeter();
    // The peak is just 0.5 here: the light follows the block's clipped flag, not its level.
    m.feed(block(0.5f, 0, 1024, true), 48'000);
    for (int i = 0; i < 100; ++i)
        m.idle(1.0);
    EXPECT_TRUE(m.reading.clipped);
    m.resetClip();
    EXPECT_FALSE(m.reading.clipped);
}

TEST(MeterBallistics, RmsOfAFullScaleSineSettlesAtMinus3dB) {
    auto m = trackMeter();
    // A full-scale sine has a mean square of 0.5.
    const MeterBlock sine = block(1.0f, 0.5f * 1024, 1024);
    const double dt = 1024.0 / 48'000;
    double elapsed = 0;
    // A block lasts 21.3 ms, so the loop ends after 15 of them, at 0.32 s. The mean square is then
    // 0.5 * (1 - e^-1.067) = 0.328, or -4.84 dB.
    while (elapsed < 0.3 - 1e-9) {
        m.feed(sine, 48'000);
        elapsed += dt;
    }
    // After about one time constant the mean square is 1 - 1/e of its goal.
    EXPECT_NEAR(m.reading.rms[0], 10 * std::log10(0.5 * (1 - std::exp(-elapsed / 0.3))), 1e-6);
    // Another 4.3 s is about 14 time constants, enough to be within 0.001 dB of the goal.
    for (int i = 0; i < 200; ++i)
        m.feed(sine, 48'000);
    EXPECT_NEAR(m.reading.rms[0], -3.0103, 1e-3);
    EXPECT_NEAR(m.reading.rms[1], -3.0103, 1e-3);
}

TEST(MeterBallistics, GainReductionJumpsAndReleasesAtTheDecayRate) {
    auto m = trackMeter();
    m.feed(block(0.5f, 0, 1024, false, -6), 48'000);
    EXPECT_EQ(m.reading.gainReduction, -6);
    m.feed(block(0.5f, 0, 4800), 48'000); // 0.1 s
    EXPECT_NEAR(m.reading.gainReduction, -6 + 2.353, 1e-9);
    // 0.255 s at 23.53 dB per second is 6.0002 dB, slightly more than the 6 dB to release, so the
    // reading must stop at 0 and not turn positive.
    m.feed(block(0.5f, 0, 7440), 48'000); // 0.255 s in all
    EXPECT_EQ(m.reading.gainReduction, 0);
    m.feed(block(0.5f, 0, 1024, false, -1), 48'000);
    EXPECT_EQ(m.reading.gainReduction, -1);
}

TEST(MeterBallistics, IdleCoversElapsedTimeWithA32BitFrameCount) {
    auto m = trackMeter();
    m.feed(block(1.0f), 48'000);
    // An idle call of no length still counts as one frame, so the peak drops by 23.53 / 48,000,
    // about 0.0005 dB.
    m.idle(0); // one frame
    EXPECT_NEAR(m.reading.peak[0], -23.53 / 48'000, 1e-9);
    // A billion seconds would be 4.8e13 frames. Even the largest 32-bit count is over twelve hours
    // at 48 kHz, far longer than a peak needs to vanish.
    m.idle(1e9); // beyond 32 bits of frames: limited, and still silent at the end
    EXPECT_EQ(m.reading.peak[0], MeterReading::kSilence);
    EXPECT_EQ(m.reading.rms[0], MeterReading::kSilence);
    EXPECT_EQ(MeterReading::silent(), MeterReading{});
}
