/*
 * Runs a compressor and an expander on signals of known level and compares the output with gain
 * curves and envelopes worked out by hand in decibels. A test builds a processor, gives it its
 * settings through update, then calls process block by block with a context that can also carry a
 * sidechain. Audio is processed in place, so blocks are refilled before a new input is fed.
 * Envelope state lives in the processor and carries over from one block to the next, which is why
 * most tests first run until it has settled.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/CompressorProcessor.h"
#include "VavirAzozuzOda/audio/ExpanderProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace divezuz;
using namespace divezuz::testing;

namespace {
/// What ratio 4 above a -18 dB threshold takes off a level of 0.5 (-6.02 dBFS).
const float kHalfReduction = -0.75f * (20.0f * std::log10(0.5f) + 18.0f);

/// Feeds a constant level until every envelope has settled; returns the last block's output level.
float settle(AudioFilterProcessor& p, float level, AudioProcessContext& context, int blocks = 50) {
    OwnedStereo block(kFilterBlock);
    for (int b = 0; b < blocks; ++b) {
        // The previous pass left processed samples in the block, so the level is written again;
        // otherwise the gain would pile up from block to block.
        block.fill(level);
        p.process(block.buffer, kFilterBlock, context);
    }
    // The last frame has had the longest time to settle. Only the left channel is read, as both
    // were filled alike.
    return block.buffer.left[kFilterBlock - 1];
}
} // namespace

TEST(Compressor, SettledGainFollowsTheHardKneeCurve) {
    struct Case {
        float inputDB, ratio, outputGain, reductionDB;
    };
    // reduction = -(1 - 1/ratio) × max(level - threshold, 0), threshold -18 dB
    for (Case c : {Case{-6, 4, 0, -9}, Case{-30, 4, 0, 0}, Case{-18, 4, 0, 0}, Case{0, 2, 0, -9},
                   Case{-6, 1, 6, 0}, Case{-12, 32, 0, -5.8125f}, Case{-6, 10, 3, -10.8f}}) {
        // A fresh processor for each case keeps one case's envelope out of the next. Worked case:
        // -6 dB is 12 dB over the threshold, and ratio 4 removes three quarters of that, 9 dB. At
        // ratio 32, -12 dB is 6 dB over and loses 6 × 31/32 = 5.8125 dB. An input exactly at -18
        // dB loses nothing.
        CompressorProcessor compressor(Uuid::random(), kFilterRate, kFilterBlock);
        compressor.update(filterSpec(AudioFilterKind::compressor, {{"threshold", -18},
                                                                   {"ratio", c.ratio},
                                                                   {"outputGain", c.outputGain},
                                                                   {"attack", 1},
                                                                   {"release", 1}}));
        AudioProcessContext context(kFilterRate, kFilterBlock, 0);
        const float out = settle(compressor, gainOf(c.inputDB), context);
        // The reported reduction leaves out the make-up gain: with ratio 1 and 6 dB of output gain
        // it must read 0 while the output rises from -6 to 0 dB.
        EXPECT_NEAR(compressor.gainReductionDB(), c.reductionDB, 1e-3) << c.inputDB << " dB at " << c.ratio;
        EXPECT_NEAR(dbOf(out), c.inputDB + c.reductionDB + c.outputGain, 1e-3)
            << c.inputDB << " dB at " << c.ratio;
    }
}

TEST(Expander, SettledGainFollowsTheCurveAndStopsAtSixtyDecibels) {
    struct Case {
        float inputDB, ratio, reductionDB;
    };
    // reduction = max((ratio - 1) × min(level - threshold, 0), -60), threshold -40 dB, peak detector
    for (Case c :
         {Case{-50, 2, -10}, Case{-45, 3, -10}, Case{-50, 20, -60}, Case{-30, 4, 0}, Case{-50, 1, 0}}) {
        // The threshold is not set here, so the -40 dB of the formula is the processor's default.
        // Worked case: -45 dB at ratio 3 gives 2 × -5 = -10 dB. At ratio 20, -50 dB would give 19
        // × -10 = -190 dB, which the floor holds at -60.
        ExpanderProcessor expander(Uuid::random(), kFilterRate, kFilterBlock);
        expander.update(filterSpec(AudioFilterKind::expander,
                                   {{"ratio", c.ratio}, {"attack", 1}, {"release", 1}, {"detector", 1}}));
        AudioProcessContext context(kFilterRate, kFilterBlock, 0);
        const float out = settle(expander, gainOf(c.inputDB), context);
        EXPECT_NEAR(expander.gainReductionDB(), c.reductionDB, 1e-3) << c.inputDB << " dB at " << c.ratio;
        EXPECT_NEAR(dbOf(out), c.inputDB + c.reductionDB, 1e-3) << c.inputDB << " dB at " << c.ratio;
    }
}

TEST(Expander, RMSDetectorReadsASineThreeDecibelsBelowItsPeak) {
    // Threshold 0 dB and ratio 2: the reduction is the detected level itself.
    for (double detector : {0.0, 1.0}) {
        ExpanderProcessor expander(Uuid::random(), kFilterRate, kFilterBlock);
        // Checked before update, so the coefficient comes from the constructor's sample rate
        // alone. Raised to the 480th power it is one half: the mean square halves every 10 ms at
        // 48 kHz.
        EXPECT_FLOAT_EQ(expander.rmsCoefficient(), std::pow(2.0f, -100.0f / 48'000.0f));
        expander.update(filterSpec(AudioFilterKind::expander,
                                   {{"threshold", 0}, {"ratio", 2}, {"attack", 1}, {"detector", detector}}));
        AudioProcessContext context(kFilterRate, kFilterBlock, 0);
        // A full-scale sine has a mean square of 0.5, which is -3.01 dB, while its peak is 0 dB.
        // The 48 blocks give the averaging time to settle; the tolerances below leave room for
        // ripple within a cycle.
        const auto in = sine(1000, 1.0f, 48 * kFilterBlock);
        runMono(expander, in, kFilterBlock, context);
        if (detector == 0)
            EXPECT_NEAR(expander.gainReductionDB(), -3.01, 0.2) << "RMS";
        else
            EXPECT_GT(expander.gainReductionDB(), -0.3) << "peak";
    }
}

// The detector listens to a sidechain that jumps from silence to -6 dB and back, while the
// processed input stays at 0.5: the gain applied to each frame is the envelope's closed form
// pushed through the curve.
TEST(Compressor, AttackAndReleaseFollowTheTwoStageEnvelope) {
    // The two times must differ, because the release formula further down divides by A - R.
    const double attackMs = 10, releaseMs = 100, x = 0.5;
    CompressorProcessor compressor(Uuid::random(), kFilterRate, kFilterBlock);
    const Uuid voice = Uuid::random();
    AudioFilterSpec spec =
        filterSpec(AudioFilterKind::compressor,
                   {{"threshold", -18}, {"ratio", 4}, {"attack", attackMs}, {"release", releaseMs}});
    spec.sidechainSourceID = voice;
    compressor.update(spec);
    OwnedStereo side(kFilterBlock), block(kFilterBlock);
    AudioProcessContext context(kFilterRate, kFilterBlock, 4);
    context.setSidechain(0, voice, side.buffer);
    context.setSidechainCount(1);

    // Per-frame decay factors: after attackMs worth of frames a step has covered 1 - 1/e of its
    // way, about 63 %.
    const double A = std::exp(-1 / (attackMs * 0.001 * kFilterRate)),
                 R = std::exp(-1 / (releaseMs * 0.001 * kFilterRate));
    const auto gainFor = [](double env) {
        // The floor keeps the logarithm finite: an envelope of zero reads as -180 dB, far below
        // the threshold, so the gain stays at 0 dB.
        const double level = 20 * std::log10(std::max(env, 1e-9));
        return -0.75 * std::max(level + 18, 0.0);
    };

    // This silent block also leaves the envelope at zero, the starting point that the attack
    // formula assumes.
    side.fill(0);
    block.fill(0.5f);
    compressor.process(block.buffer, kFilterBlock, context);
    EXPECT_FLOAT_EQ(block.buffer.left[kFilterBlock - 1], 0.5f) << "a silent sidechain never compresses";

    // Attack: env_k = x (1 - A^(k+1)).
    double worst = 0;
    for (int b = 0; b < 20; ++b) {
        side.fill(static_cast<float>(x));
        block.fill(0.5f);
        compressor.process(block.buffer, kFilterBlock, context);
        for (int i = 0; i < kFilterBlock; i += 7) {
            // k counts frames across blocks, so an envelope that restarted at a block boundary
            // would fail here. At 48 kHz the envelope passes the -18 dB threshold (0.126) at about
            // the 140th frame; before that the expected gain is 0 dB.
            const int k = b * kFilterBlock + i;
            const double expected = gainFor(x * (1 - std::pow(A, k + 1)));
            worst = std::max(worst, std::abs(dbOf(block.buffer.left[i] / 0.5f) - expected));
        }
    }
    EXPECT_LT(worst, 0.01) << "attack";
    // The envelope has reached x by now, which the release formula needs as its starting value.
    EXPECT_NEAR(compressor.gainReductionDB(), kHalfReduction, 1e-3);

    // Release from a settled x: y1_k = x R^k, env_k = x (A^k + (1 - A) R (A^k - R^k) / (A - R)).
    worst = 0;
    for (int b = 0; b < 10; ++b) {
        side.fill(0);
        block.fill(0.5f);
        compressor.process(block.buffer, kFilterBlock, context);
        for (int i = 0; i < kFilterBlock; i += 7) {
            // One is added because the first silent frame has already decayed by one step; k = 0
            // would be the settled value before it.
            const int k = b * kFilterBlock + i + 1;
            const double env =
                x * (std::pow(A, k) + (1 - A) * R * (std::pow(A, k) - std::pow(R, k)) / (A - R));
            worst = std::max(worst, std::abs(dbOf(block.buffer.left[i] / 0.5f) - gainFor(env)));
        }
    }
    EXPECT_LT(worst, 0.01) << "release";
}

TEST(Compressor, SidechainThatCannotBeReadFallsBackToTheOwnInput) {
    struct Case {
        const char* name;
        bool listed;
        int capacity;
        float sideLevel;
        float reductionDB;
    };
    // The processed input is 0.5 in every case, so this is also what the compressor takes off when
    // it listens to itself. A silent sidechain that is read gives 0 instead, which tells the two
    // paths apart.
    const float r = kHalfReduction;
    for (Case c : {Case{"silent sidechain", true, kFilterBlock, 0, 0},
                   Case{"loud sidechain", true, kFilterBlock, 0.5f, r},
                   Case{"not in the context", false, kFilterBlock, 0, r},
                   Case{"shorter than the block", true, 512, 0, r}}) {
        CompressorProcessor compressor(Uuid::random(), kFilterRate, kFilterBlock);
        const Uuid voice = Uuid::random();
        AudioFilterSpec spec = filterSpec(AudioFilterKind::compressor,
                                          {{"threshold", -18}, {"ratio", 4}, {"attack", 1}, {"release", 1}});
        spec.sidechainSourceID = voice;
        compressor.update(spec);
        OwnedStereo side(c.capacity);
        side.fill(c.sideLevel);
        AudioProcessContext context(kFilterRate, kFilterBlock, 4);
        // An unlisted case still fills the slot, but under another identifier, so the lookup must
        // go by identifier and not by position.
        context.setSidechain(0, c.listed ? voice : Uuid::random(), side.buffer);
        context.setSidechainCount(1);
        settle(compressor, 0.5f, context);
        EXPECT_NEAR(compressor.gainReductionDB(), c.reductionDB, 1e-3) << c.name;
    }
}

TEST(Compressor, ASettingsChangeCrossfadesOverOneBlockWithoutAJump) {
    CompressorProcessor compressor(Uuid::random(), kFilterRate, kFilterBlock);
    AudioFilterSpec spec = filterSpec(AudioFilterKind::compressor,
                                      {{"threshold", -18}, {"ratio", 1}, {"attack", 1}, {"release", 1}});
    // Ratio 1 has a flat curve, yet the envelope still follows the input. It is therefore settled
    // at 0.5 before the ratio changes, and only the curve moves in the next block.
    compressor.update(spec);
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    EXPECT_FLOAT_EQ(settle(compressor, 0.5f, context), 0.5f) << "ratio 1 only applies the output gain";
    EXPECT_EQ(compressor.gainReductionDB(), 0);

    spec.set("ratio", 4);
    compressor.update(spec);
    OwnedStereo block(kFilterBlock);
    block.fill(0.5f);
    compressor.process(block.buffer, kFilterBlock, context);
    for (int i : {0, 255, 511, 1023}) {
        // The reduction grows linearly in decibels and is complete on the block's last frame;
        // halfway through, about -4.49 of the -8.99 dB are expected.
        const float expected = kHalfReduction * static_cast<float>(i + 1) / kFilterBlock;
        EXPECT_NEAR(dbOf(block.buffer.left[i] / 0.5f), expected, 1e-3) << "frame " << i;
    }
    std::vector<float> out(block.buffer.left, block.buffer.left + kFilterBlock);
    // Equal steps in decibels are equal ratios per frame, so the largest step in amplitude comes
    // at the start, where the signal is still near 0.5. One percent is left for rounding.
    EXPECT_LT(largestStep(out, 0, kFilterBlock), 0.5f * (1 - gainOf(kHalfReduction / kFilterBlock)) * 1.01f)
        << "one linear step per frame";
    block.fill(0.5f);
    compressor.process(block.buffer, kFilterBlock, context);
    EXPECT_NEAR(dbOf(block.buffer.left[0] / 0.5f), kHalfReduction, 1e-3)
        << "the next block is on the new curve";
}

TEST(Compressor, ResetClearsTheEnvelopeAndTheReduction) {
    CompressorProcessor compressor(Uuid::random(), kFilterRate, kFilterBlock);
    compressor.update(filterSpec(AudioFilterKind::compressor,
                                 {{"threshold", -18}, {"ratio", 4}, {"attack", 5}, {"release", 50}}));
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    // Settles near 0.178, which is 0.5 reduced by about 8.99 dB.
    const float steady = settle(compressor, 0.5f, context);

    OwnedStereo block(kFilterBlock);
    block.fill(0.5f);
    compressor.process(block.buffer, 0, context);
    EXPECT_EQ(block.buffer.left[0], 0.5f) << "an empty block changes nothing";

    // Reset drops the running state but keeps the settings: without another update the block below
    // ends at the same steady level. That block still holds 0.5, since the empty call did not
    // touch it.
    compressor.reset();
    EXPECT_EQ(compressor.gainReductionDB(), 0);
    compressor.process(block.buffer, kFilterBlock, context);
    EXPECT_GT(block.buffer.left[0], steady * 1.5f) << "the first frames after a reset are compressed less";
    EXPECT_NEAR(block.buffer.left[kFilterBlock - 1], steady, 0.01f);
}
