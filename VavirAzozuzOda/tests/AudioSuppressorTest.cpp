/*
 * Runs noise and tones through the spectral suppressor, directly and behind the processor that
 * selects a method, and compares the output with the delayed input. The delay is one frame less
 * than the transform size, 1,023 at 48 kHz, so output windows are shifted by that much before
 * levels are compared. An amount of zero turns the suppressor into a plain delay line, which makes
 * its buffering visible sample by sample.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/NoiseSuppressionProcessor.h"
#include "VavirAzozuzOda/audio/SpectralNoiseSuppressor.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// Amount is a percentage and level is in decibels. Method 2 selects the spectral suppressor.
AudioFilterSpec suppression(double amount, double level = -30, double method = 2) {
    return filterSpec(AudioFilterKind::noiseSuppression,
                      {{"amount", amount}, {"suppression", level}, {"method", method}});
}
} // namespace

TEST(SpectralSuppressor, TransformSizesAndTimeConstantsFollowTheRate) {
    struct Case {
        double fs;
        int fftSize, hop, latency, minWindow;
    };
    // The hop is half the transform, and the minimum window is about one second of hops: 48,000 /
    // 512 = 93.75 gives 94, and 16,000 / 256 = 62.5 gives 63.
    for (Case c : {Case{48'000, 1024, 512, 1023, 94}, Case{44'100, 1024, 512, 1023, 86},
                   Case{16'000, 512, 256, 511, 63}}) {
        SpectralNoiseSuppressor s(Uuid::random(), c.fs);
        EXPECT_EQ(s.fftSize(), c.fftSize) << c.fs;
        EXPECT_EQ(s.hop(), c.hop) << c.fs;
        EXPECT_EQ(s.latencyFrames(), c.latency) << c.fs;
        EXPECT_EQ(s.minWindowFrames(), c.minWindow) << c.fs;
    }
    EXPECT_FLOAT_EQ(SpectralNoiseSuppressor(Uuid::random(), 48'000).alphaS(), 0.8f);
    // A hop lasts 16 ms at 16 kHz against 10.67 ms at 48 kHz, 1.5 times as long, so the smoothing
    // factor is raised to the power 1.5 to keep the same decay in time.
    EXPECT_NEAR(SpectralNoiseSuppressor(Uuid::random(), 16'000).alphaS(), std::pow(0.8, 1.5), 1e-6);

    SpectralNoiseSuppressor s(Uuid::random(), 48'000);
    s.update(suppression(50, -60));
    // A level of -60 dB is a linear gain of 10^(-60/20) = 0.001.
    EXPECT_NEAR(s.floorGain(), 0.001f, 1e-7);
    EXPECT_FLOAT_EQ(s.amount(), 0.5f);
}

TEST(SpectralSuppressor, AmountZeroIsAPureDelayForAnyBlockSize) {
    const auto in = whiteNoise(0.4f, 20'000);
    std::vector<std::vector<float>> outputs;
    for (int block : {1, 7, 1024}) {
        // Each block size gets a fresh suppressor, so no buffered audio carries over from the run
        // before.
        SpectralNoiseSuppressor s(Uuid::random(), 48'000);
        s.update(suppression(0));
        AudioProcessContext context(48'000, kFilterBlock, 0);
        outputs.push_back(runMono(s, in, block, context));
        EXPECT_EQ(s.gainReductionDB(), 0);
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float expected = i >= 1023 ? in[i - 1023] : 0.0f;
        // The transform and its inverse may round, so the input is matched within a tolerance. The
        // block sizes are compared exactly with each other, because cutting the stream differently
        // must not change the arithmetic.
        ASSERT_NEAR(outputs[2][i], expected, 1e-5) << i;
        ASSERT_EQ(outputs[0][i], outputs[2][i]) << "1-frame blocks, frame " << i;
        ASSERT_EQ(outputs[1][i], outputs[2][i]) << "7-frame blocks, frame " << i;
    }
}

// Steady noise with tone bursts. The noise is lowered towards the suppression level; the tone
// (well above the noise in its own bins) keeps its level.
TEST(SpectralSuppressor, LowersSteadyNoiseAndKeepsATone) {
    const int seconds = 8, frames = seconds * 48'000;
    auto noise = whiteNoise(0.03f, frames);
    const auto tone = sine(1000, 0.25f, frames);
    std::vector<float> noisy = noise;
    // Half-second bursts after the estimate has had time to settle: a tone held for seconds would
    // become part of the steady background the suppressor learns, as hum does.
    for (int i = 6 * 48'000; i < 6 * 48'000 + 24'000; ++i)
        noisy[static_cast<std::size_t>(i)] += tone[static_cast<std::size_t>(i)];

    NoiseSuppressionProcessor p(Uuid::random(), 48'000, kFilterBlock);
    p.update(suppression(100, -30, 2));
    EXPECT_EQ(p.activeMethod(), "Spectral (built-in)");
    EXPECT_EQ(p.latencyFrames(), 1023);
    AudioProcessContext context(48'000, kFilterBlock, 0);
    const auto out = runMono(p, noisy, kFilterBlock, context);

    const std::size_t d = 1023;
    const double before = rms(noise, 4 * 48'000, 6 * 48'000);
    // Both windows cover seconds 4 to 6, after the estimate has settled and before the burst
    // begins at 6 s.
    const double after = rms(out, 4 * 48'000 + d, 6 * 48'000 + d);
    const double loweredDB = 20 * std::log10(after / before);
    EXPECT_LT(loweredDB, -20) << "noise lowered by " << loweredDB << " dB";
    EXPECT_GT(loweredDB, -32) << "but never below the floor";
    EXPECT_LT(p.gainReductionDB(), 0);

    // The tone: compare against the tone alone, delayed, once the burst is under way.
    const double toneIn = rms(tone, 6 * 48'000 + 4'800, 6 * 48'000 + 24'000);
    // The first 4,800 frames, 0.1 s of the burst, are skipped so that the onset does not weigh on
    // the level.
    const double toneOut = rms(out, 6 * 48'000 + 4'800 + d, 6 * 48'000 + 24'000 + d);
    EXPECT_NEAR(20 * std::log10(toneOut / toneIn), 0, 1.0) << "tone kept";
}

TEST(SpectralSuppressor, ResetStartsAgainFromSilence) {
    SpectralNoiseSuppressor s(Uuid::random(), 48'000);
    s.update(suppression(0));
    AudioProcessContext context(48'000, kFilterBlock, 0);
    runMono(s, whiteNoise(0.5f, 4 * kFilterBlock), kFilterBlock, context);
    s.reset();
    EXPECT_EQ(s.gainReductionDB(), 0);
    const auto in = whiteNoise(0.5f, 2 * kFilterBlock, 3);
    const auto out = runMono(s, in, kFilterBlock, context);
    // With an amount of zero the output is the delay line itself, so anything left in it from the
    // earlier noise would show in these 1,023 frames.
    for (std::size_t i = 0; i < 1023; ++i)
        ASSERT_NEAR(out[i], 0, 1e-6) << "old audio replayed at " << i;
    EXPECT_NEAR(out[1023], in[0], 1e-5);
}
