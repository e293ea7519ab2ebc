/*
 * Checks a three-band equaliser against three references: the biquad formulas evaluated directly,
 * its own coefficient design functions, and ffmpeg's filters run on the same noise. Settings go in
 * through update, and process then filters blocks in place, keeping its filter memory between
 * calls. Settings changed while audio runs are reached by a glide, whereas a filter that is new or
 * has just been reset starts at its target. The tests therefore either use a new filter for each
 * case or leave time for the glide before they measure.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/EQ3Processor.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <complex>
#include <fstream>
#include <limits>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// Gains come first and in decibels; the corner frequencies in hertz default to the values that
// most tests here share.
AudioFilterSpec eqSpec(double low, double mid, double high, double lowFreq = 250, double midFreq = 1000,
                       double highFreq = 5000) {
    return filterSpec(AudioFilterKind::eq3, {{"low", low},
                                             {"mid", mid},
                                             {"high", high},
                                             {"lowFreq", lowFreq},
                                             {"midFreq", midFreq},
                                             {"highFreq", highFreq}});
}

/// The cookbook's sections written out again from the formulas, evaluated on the unit circle.
double cookbookResponseDB(double f, double low, double mid, double high, double fl, double fm, double fh) {
    const auto section = [f](double b0, double b1, double b2, double a0, double a1, double a2) {
        // The angle is negative, so z stands for a delay of one sample and z * z for two. Dividing
        // by the whole denominator makes it unnecessary to normalise the coefficients by a0.
        const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / kFilterRate);
        return std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z));
    };
    const auto shelf = [&](double g, double f0, bool isLow) {
        // A is the square root of the linear gain, hence 40 and not 20: 6 dB gives A = 1.413, and
        // the shelf's plateau reaches A squared, 1.995.
        const double A = std::pow(10, g / 40), w = 2 * std::numbers::pi * f0 / kFilterRate, c = std::cos(w);
        const double beta = 2 * std::sqrt(A) * std::sin(w) / 2 * std::sqrt(2.0);
        // The high shelf is the low shelf mirrored in frequency, which only flips the signs of the
        // terms that carry s.
        const double s = isLow ? 1 : -1;
        return section(A * ((A + 1) - s * (A - 1) * c + beta), s * 2 * A * ((A - 1) - s * (A + 1) * c),
                       A * ((A + 1) - s * (A - 1) * c - beta), (A + 1) + s * (A - 1) * c + beta,
                       -s * 2 * ((A - 1) + s * (A + 1) * c), (A + 1) + s * (A - 1) * c - beta);
    };
    // At the centre frequency the section's gain is (alpha × A) / (alpha / A) = A squared, so the
    // peak reaches the full mid gain.
    const double A = std::pow(10, mid / 40), w = 2 * std::numbers::pi * fm / kFilterRate,
                 alpha = std::sin(w) / (2 * 0.7);
    const double peak = section(1 + alpha * A, -2 * std::cos(w), 1 - alpha * A, 1 + alpha / A,
                                -2 * std::cos(w), 1 - alpha / A);
    // The sections run in series, so their magnitudes multiply and their order does not matter.
    return 20 * std::log10(shelf(low, fl, true) * peak * shelf(high, fh, false));
}

std::vector<float> runStereoInterleaved(EQ3Processor& eq, const std::vector<float>& interleaved) {
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    std::vector<float> out(interleaved.size());
    OwnedStereo block(kFilterBlock);
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t at = 0; at < frames; at += kFilterBlock) {
        // The last block may be shorter; process is given its real length, so no padding enters
        // the filter or the output.
        const int n = static_cast<int>(std::min<std::size_t>(kFilterBlock, frames - at));
        for (int i = 0; i < n; ++i) {
            block.buffer.left[i] = interleaved[2 * (at + i)];
            block.buffer.right[i] = interleaved[2 * (at + i) + 1];
        }
        eq.process(block.buffer, n, context);
        for (int i = 0; i < n; ++i) {
            out[2 * (at + i)] = block.buffer.left[i];
            out[2 * (at + i) + 1] = block.buffer.right[i];
        }
    }
    return out;
}
} // namespace

TEST(EQ3, SineResponsesMatchTheCookbook) {
    struct Case {
        double low, mid, high;
    };
    for (Case c : {Case{6, -4, 8}, Case{-12, 10, -3}, Case{20, -20, 20}}) {
        for (double f : {40.0, 250.0, 700.0, 1000.0, 3000.0, 5000.0, 15000.0}) {
            // A new filter for each frequency, so no ringing from the previous tone or settings
            // enters the measurement.
            EQ3Processor eq(Uuid::random(), kFilterRate, kFilterBlock);
            eq.update(eqSpec(c.low, c.mid, c.high));
            AudioProcessContext context(kFilterRate, kFilterBlock, 0);
            // The low amplitude leaves headroom: a 20 dB boost brings 0.01 to only 0.1.
            const auto in = sine(f, 0.01f, 48'000);
            const auto out = runMono(eq, in, kFilterBlock, context);
            // Only the second half is measured, after the start-up transient has died away. Its
            // 24,000 frames hold whole cycles of each tone at 48 kHz, for example 20 cycles at 40
            // Hz, so the ratio is not skewed by a cut-off cycle.
            const double measured = 20 * std::log10(rms(out, 24'000, 48'000) / rms(in, 24'000, 48'000));
            EXPECT_NEAR(measured, cookbookResponseDB(f, c.low, c.mid, c.high, 250, 1000, 5000), 0.02)
                << f << " Hz, " << c.low << "/" << c.mid << "/" << c.high;
        }
    }
}

TEST(EQ3, FlatSettingsPassTheSignalAndDesignKeepsFrequenciesInRange) {
    EQ3Processor eq(Uuid::random(), kFilterRate, kFilterBlock);
    eq.update(eqSpec(0, 0, 0));
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    const auto in = whiteNoise(0.5f, 8 * kFilterBlock);
    const auto out = runMono(eq, in, kFilterBlock, context);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-6) << i;

    // 16 kHz is half of the 32 kHz sample rate, where a shelf can no longer be designed; the
    // corner is pulled down to 14.4 kHz, 0.45 of the rate.
    const EQCoefficients clamped = EQDesign::design({0, 0, 6, 250, 1000, 16'000}, 32'000);
    EXPECT_EQ(clamped.high, EQDesign::highShelf(6, 14'400, 32'000));
    // The lower limit is 10 Hz, so a corner of 5 Hz yields the same coefficients.
    EXPECT_EQ(EQDesign::lowShelf(6, 5, 48'000), EQDesign::lowShelf(6, 10, 48'000));

    // Gains move linearly in decibels, 0 to 12 giving 6. Frequencies take the geometric mean,
    // √(250 × 1000) = 500 Hz, where a linear glide would give 625.
    const EQSettings half =
        EQDesign::interpolate({0, 0, 0, 250, 1000, 5000}, {12, 0, 0, 1000, 1000, 5000}, 0.5);
    EXPECT_NEAR(half.low, 6, 1e-12);
    EXPECT_NEAR(half.lowFreq, 500, 1e-9) << "frequencies glide geometrically";
    // A glide of 10 ms is 480 frames at 48 kHz. At 44.1 kHz it would be 441 frames, but 448 are
    // expected: the length is rounded up.
    EXPECT_EQ(eq.rampFrames(), 480);
    EXPECT_EQ(EQ3Processor(Uuid::random(), 44'100, kFilterBlock).rampFrames(), 448);
}

TEST(EQ3, ChangesGlideWithoutClicksAndResetJumpsToTheTarget) {
    EQ3Processor eq(Uuid::random(), kFilterRate, kFilterBlock);
    eq.update(eqSpec(0, 0, 0));
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    const auto in = sine(1000, 0.25f, 20 * kFilterBlock);
    // A 12 dB boost at the tone's own frequency, glided over 10 ms; a jump would move the tone
    // by 0.75 of its amplitude in one frame.
    std::vector<float> out(in.size());
    OwnedStereo block(kFilterBlock);
    for (int b = 0; b < 20; ++b) {
        // Updates come between blocks, so each glide starts on the first frame of block 4 or 8.
        if (b == 4) eq.update(eqSpec(0, 12, 0));
        if (b == 8) eq.update(eqSpec(0, -12, 0));
        for (int i = 0; i < kFilterBlock; ++i)
            block.buffer.left[i] = block.buffer.right[i] = in[static_cast<std::size_t>(b * kFilterBlock + i)];
        eq.process(block.buffer, kFilterBlock, context);
        std::copy_n(block.buffer.left, kFilterBlock, out.begin() + b * kFilterBlock);
    }
    const float steadyStep = largestStep(in, 0, kFilterBlock);
    // 12 dB is a gain of 3.98, so the boosted tone's own steps are about four times the input's;
    // 1.1 is the margin for the glide. The range starts 16 frames early to include the seam
    // between the old and new settings.
    EXPECT_LT(largestStep(out, 4 * kFilterBlock - 16, 6 * kFilterBlock), steadyStep * 4.0f * 1.1f)
        << "no click on the way up";
    EXPECT_LT(largestStep(out, 8 * kFilterBlock - 16, 10 * kFilterBlock), steadyStep * 4.0f * 1.1f)
        << "no click on the way down";
    // Measured from two blocks after the change, when the glide and the filter's own settling are
    // over.
    EXPECT_NEAR(rms(out, 6 * kFilterBlock, 8 * kFilterBlock) / rms(in, 6 * kFilterBlock, 8 * kFilterBlock),
                gainOf(12), 0.01)
        << "boost reached";
    EXPECT_NEAR(rms(out, 12 * kFilterBlock, 20 * kFilterBlock) /
                    rms(in, 12 * kFilterBlock, 20 * kFilterBlock),
                gainOf(-12), 0.01)
        << "cut reached";

    // A reset in the middle of a glide: the same as a fresh filter already at the target.
    eq.update(eqSpec(8, 0, -8));
    OwnedStereo a(kFilterBlock), b(kFilterBlock);
    const auto noise = whiteNoise(0.5f, kFilterBlock);
    std::copy(noise.begin(), noise.end(), a.buffer.left);
    std::copy(noise.begin(), noise.end(), a.buffer.right);
    // 100 frames are well short of the 480-frame glide, so the reset hits it midway.
    eq.process(a.buffer, 100, context); // starts the glide
    eq.reset();
    // The first call overwrote the noise, so the left channel, the one compared below, is filled
    // again.
    std::copy(noise.begin(), noise.end(), a.buffer.left);
    eq.process(a.buffer, kFilterBlock, context);
    EQ3Processor fresh(Uuid::random(), kFilterRate, kFilterBlock);
    fresh.update(eqSpec(8, 0, -8));
    std::copy(noise.begin(), noise.end(), b.buffer.left);
    fresh.process(b.buffer, kFilterBlock, context);
    for (int i = 0; i < kFilterBlock; ++i)
        ASSERT_FLOAT_EQ(a.buffer.left[i], b.buffer.left[i]) << i;
}

TEST(EQ3, ANonFiniteSampleSpoilsOnlyItsOwnBlock) {
    EQ3Processor eq(Uuid::random(), kFilterRate, kFilterBlock);
    eq.update(eqSpec(6, 3, -6));
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    OwnedStereo block(kFilterBlock);
    block.fill(0.1f);
    block.buffer.left[10] = std::numeric_limits<float>::quiet_NaN();
    eq.process(block.buffer, kFilterBlock, context);
    // The filter is recursive, so one NaN at frame 10 stays in its memory and reaches the last
    // frame.
    EXPECT_TRUE(std::isnan(block.buffer.left[kFilterBlock - 1]));
    EXPECT_FALSE(std::isnan(block.buffer.right[kFilterBlock - 1])) << "the other channel is untouched";
    block.fill(0.1f);
    // For this block to be finite from frame 0, the spoiled memory must have been cleared before
    // it.
    eq.process(block.buffer, kFilterBlock, context);
    for (int i = 0; i < kFilterBlock; ++i)
        ASSERT_TRUE(std::isfinite(block.buffer.left[i])) << i;
}

// ffmpeg's lowshelf, equalizer and highshelf are the same cookbook sections (slope 1 shelves, a
// Q of 0.7 for the peak); run on the same stereo noise they must give the same samples.
TEST(EQ3Integration, MatchesFFmpegsShelvesAndPeakOnTheSameSignal) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    const int frames = 3 * 48'000;
    // Different seeds give the channels different noise, so swapped or mixed channels would show
    // up in the comparison.
    auto left = whiteNoise(0.3f, frames, 1), right = whiteNoise(0.3f, frames, 2);
    std::vector<float> interleaved(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
        interleaved[2 * static_cast<std::size_t>(i) + 1] = right[static_cast<std::size_t>(i)];
    }
    const auto in = dir.path() / "in.f32", out = dir.path() / "out.f32";
    // The temporary stream closes at the end of this statement, so the samples are on disk before
    // ffmpeg opens the file. They are written in the machine's byte order, which has to be
    // little-endian to match f32le.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(interleaved.data()),
               static_cast<std::streamsize>(interleaved.size() * sizeof(float)));

    struct Case {
        double low, mid, high, lowFreq, midFreq, highFreq;
    };
    for (Case c : {Case{6, -4, 8, 250, 1000, 5000}, Case{-10, 12, -6, 120, 2500, 9000}}) {
        // The three filters run in the same order as the bands, in 64-bit arithmetic, so that
        // rounding in the reference stays far below the 1e-5 limit.
        const std::string graph = fmt::format(
            "lowshelf=f={}:g={}:t=s:w=1:precision=f64,equalizer=f={}:g={}:t=q:w=0.7:precision=f64,"
            "highshelf=f={}:g={}:t=s:w=1:precision=f64",
            c.lowFreq, c.low, c.midFreq, c.mid, c.highFreq, c.high);
        // Both cases write to the same output file; -y lets the second run replace it without
        // asking.
        const auto result =
            run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",    "-f",        "f32le",
                 "-ar",    "48000",        "-ac",       "2",     "-i",    in.string(), "-af",
                 graph,    "-c:a",         "pcm_f32le", "-f",    "f32le", out.string()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<float> reference(interleaved.size());
        std::ifstream(out, std::ios::binary)
            .read(reinterpret_cast<char*>(reference.data()),
                  static_cast<std::streamsize>(reference.size() * sizeof(float)));

        // Starts with empty filter memory, as each new ffmpeg run does; otherwise the first
        // samples would differ.
        EQ3Processor eq(Uuid::random(), kFilterRate, kFilterBlock);
        eq.update(eqSpec(c.low, c.mid, c.high, c.lowFreq, c.midFreq, c.highFreq));
        const auto ours = runStereoInterleaved(eq, interleaved);
        double worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::abs(ours[i] - reference[i])));
        EXPECT_LT(worst, 1e-5) << graph;
    }
}
