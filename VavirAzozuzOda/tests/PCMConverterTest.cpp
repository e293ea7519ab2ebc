/*
 * Feeds synthetic sine tones through PCMConverter and measures what comes out. ToneBuffer writes
 * the tone in a chosen sample type, rate, channel count and layout, and its buffer() hands out
 * windows of it as a capture would. The tests pass these to convert() and then look at the size,
 * frequency, level and continuity of the returned interleaved stereo floats. One converter is kept
 * for a whole test, because its source format and resampler state carry over from call to call.
 */
#include "VavirAzozuzOda/audio/PCMConverter.h"
#include "VavirAzozuzOda/tests/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace divezuz {
namespace {

using testing::channel;
using testing::toneLevelDb;
using testing::zeroCrossingFrequency;

// A tone at `db` dBFS on every channel, in the layout `format` describes, `seconds` long.
struct ToneBuffer {
    PCMFormat format;
    std::vector<std::vector<std::uint8_t>> planes;
    std::vector<const void*> pointers;
    std::int64_t frames = 0;

    ToneBuffer(PCMFormat f, double frequency, double db, double seconds) : format(f) {
        frames = static_cast<std::int64_t>(seconds * f.sampleRate);
        // Planar audio has one plane per channel with one sample per frame in it; interleaved
        // audio has a single plane holding the samples of all channels. Six planar channels give
        // planeCount 6 and perFrame 1, interleaved stereo gives 1 and 2.
        const int planeCount = f.planar ? f.channels : 1;
        const int perFrame = f.planar ? 1 : f.channels;
        // Bytes per sample. Whatever is neither s16 nor f64 is sized, and written below, as a
        // 4-byte float.
        const std::size_t bytes = f.sample == PCMSampleFormat::s16   ? 2
                                  : f.sample == PCMSampleFormat::f64 ? 8
                                                                     : 4;
        planes.assign(static_cast<std::size_t>(planeCount),
                      std::vector<std::uint8_t>(static_cast<std::size_t>(frames * perFrame) * bytes));
        // Decibels to linear amplitude: -12 dB gives 10^(-0.6), about 0.251 of full scale.
        const double amplitude = std::pow(10.0, db / 20);
        for (std::int64_t i = 0; i < frames; ++i) {
            const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) /
                                                  f.sampleRate);
            for (int p = 0; p < planeCount; ++p)
                for (int c = 0; c < perFrame; ++c) {
                    // Counted in samples, not bytes, since the plane is cast to its sample type
                    // before indexing: in interleaved stereo, channel 1 of frame 3 is sample 3 * 2
                    // + 1 = 7.
                    const std::size_t at = static_cast<std::size_t>(i * perFrame + c);
                    if (f.sample == PCMSampleFormat::s16)
                        reinterpret_cast<std::int16_t*>(planes[static_cast<std::size_t>(p)].data())[at] =
                            static_cast<std::int16_t>(std::lround(v * 32767));
                    else if (f.sample == PCMSampleFormat::f64)
                        reinterpret_cast<double*>(planes[static_cast<std::size_t>(p)].data())[at] = v;
                    else
                        reinterpret_cast<float*>(planes[static_cast<std::size_t>(p)].data())[at] =
                            static_cast<float>(v);
                }
        }
        // Taken after the planes have their final size, because resizing a plane could move its
        // data and leave these addresses dangling.
        for (auto& p : planes)
            pointers.push_back(p.data());
    }
    // With the default count of -1 the window runs from `from` to the end. The result is built on
    // the address of `slice`, which the next call clears and refills, so use one window before
    // asking for another.
    PCMBuffer buffer(std::int64_t from = 0, std::int64_t count = -1) {
        // A window of the buffer, as one capture callback would deliver it.
        slice.clear();
        // Size of one frame within one plane: 8 bytes for interleaved stereo f32, so a window from
        // frame 480 begins 3840 bytes in. The tone must hold at least one frame, or this divides
        // by zero.
        const std::size_t bytes = planes[0].size() / static_cast<std::size_t>(frames);
        for (auto& p : planes)
            slice.push_back(p.data() + static_cast<std::size_t>(from) * bytes);
        return {format, slice.data(), count < 0 ? frames - from : count};
    }
    std::vector<const void*> slice;
};

// A refused buffer must leave no trace: after a missing format and after an empty buffer,
// sourceFormat() is still unset.
TEST(PCMConverter, RefusesWhatCannotBeConverted) {
    PCMConverter converter;
    float frame[2] = {0.5f, 0.5f};
    const void* planes[1] = {frame};
    EXPECT_FALSE(converter.convert({std::nullopt, planes, 1}));
    EXPECT_FALSE(converter.sourceFormat());
    // Zero samples: nothing is built or changed.
    EXPECT_FALSE(converter.convert({PCMFormat{}, planes, 0}));
    EXPECT_FALSE(converter.sourceFormat());
    EXPECT_FALSE(converter.hasConverter());
    // A format no resampler can be built for fails without crashing.
    EXPECT_FALSE(converter.convert({PCMFormat{PCMSampleFormat::f32, 0, 2, false}, planes, 1}));
    EXPECT_FALSE(converter.hasConverter());
}

// The expected capacities are the whole part of frames * 48000 / rate, plus 32. For 1024 frames at
// 44.1 kHz that is 1114 + 32 = 1146, and for 480 frames at 96 kHz it is 240 + 32 = 272.
TEST(PCMConverter, OutputCapacityHasRoomForTheResampler) {
    EXPECT_EQ(PCMConverter::outputCapacity(1024, 44'100), 1146u);
    EXPECT_EQ(PCMConverter::outputCapacity(1024, 48'000), 1056u);
    EXPECT_EQ(PCMConverter::outputCapacity(480, 96'000), 272u);
}

TEST(PCMConverter, TargetFormatPassesThroughUnchanged) {
    ToneBuffer tone(PCMFormat{}, 1000, -12, 0.1);
    PCMConverter converter;
    auto out = converter.convert(tone.buffer());
    ASSERT_TRUE(out);
    // Two floats per frame. Checking the size first also keeps the loop below from reading past
    // the end of the input.
    ASSERT_EQ(out->size(), static_cast<std::size_t>(2 * tone.frames));
    const float* in = static_cast<const float*>(tone.pointers[0]);
    for (std::size_t i = 0; i < out->size(); ++i)
        ASSERT_FLOAT_EQ((*out)[i], in[i]);
}

// Goes from the default format to mono s16 and back on one converter, so returning to an earlier
// format has to work as well as leaving it.
TEST(PCMConverter, FormatChangesRebuildTheConverterAndBack) {
    ToneBuffer a(PCMFormat{}, 1000, -12, 0.05);
    ToneBuffer b(PCMFormat{PCMSampleFormat::s16, 44'100, 1, false}, 1000, -12, 0.05);
    PCMConverter converter;
    ASSERT_TRUE(converter.convert(a.buffer()));
    EXPECT_EQ(converter.sourceFormat(), a.format);
    ASSERT_TRUE(converter.convert(b.buffer()));
    EXPECT_EQ(converter.sourceFormat(), b.format);
    ASSERT_TRUE(converter.convert(a.buffer()));
    EXPECT_EQ(converter.sourceFormat(), a.format);
}

// Buffer after buffer, as a capture delivers them: frequency and level survive, and the
// resampler's state carries across buffers (no click at the seams).
struct Case {
    const char* name;
    PCMFormat format;
};

class PCMConverterFormats : public ::testing::TestWithParam<Case> {};

TEST_P(PCMConverterFormats, KeepFrequencyAndLevel) {
    const auto& c = GetParam();
    ToneBuffer tone(c.format, 1000, -12, 1.0);
    PCMConverter converter;
    std::vector<float> out;
    // The four rates below divide evenly by 100, so a hundred chunks cover the second exactly: 441
    // frames each at 44.1 kHz, 960 at 96 kHz.
    const std::int64_t chunk = static_cast<std::int64_t>(c.format.sampleRate / 100); // 10 ms buffers
    for (std::int64_t at = 0; at + chunk <= tone.frames; at += chunk)
        if (auto samples = converter.convert(tone.buffer(at, chunk)))
            out.insert(out.end(), samples->begin(), samples->end());
    // A full second comes to about 96,000 floats. The lower bound leaves room for what the
    // resampler still holds back, yet fails if many buffers were refused, since the loop above
    // just leaves those out.
    ASSERT_GT(out.size(), 2u * 40'000);
    // Both sides must carry the tone at its input level, so mono has to reach left and right, and
    // six equal channels must not add up to something louder.
    for (int side = 0; side < 2; ++side) {
        auto x = channel(out, side);
        x.erase(x.begin(), x.begin() + 2000); // the resampler's start-up
        EXPECT_NEAR(zeroCrossingFrequency(x), 1000, 1.0) << c.name;
        EXPECT_NEAR(toneLevelDb(x, 1000), -12, 0.1) << c.name;
        EXPECT_LT(testing::sineBreak(x, 1000), 0.01) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PCMConverterFormats,
    ::testing::Values(Case{"mono s16 44.1k", {PCMSampleFormat::s16, 44'100, 1, false}},
                      Case{"6ch planar f32 96k", {PCMSampleFormat::f32, 96'000, 6, true}},
                      Case{"stereo planar f64 32k", {PCMSampleFormat::f64, 32'000, 2, true}},
                      Case{"stereo f32 48k", {PCMSampleFormat::f32, 48'000, 2, false}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "mono s16
        // 44.1k" becomes "mono_s16_44_1k". The results must stay distinct, or the suite cannot be
        // registered.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

} // namespace
} // namespace divezuz
