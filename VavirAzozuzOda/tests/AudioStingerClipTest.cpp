/*
 * Writes small media files into a temporary directory and checks what the clip loader makes of
 * them. The WAV files are built byte by byte, with the right channel at half the left's level, so
 * that rate conversion, channel order and level can be read from the decoded samples. Input
 * without usable audio must come back as a null clip.
 */
#include "VavirAzozuzOda/audio/StingerAudioClip.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>

using namespace divezuz;
using divezuz::testing::TempDir;

namespace {
// Writes the low bytes of the value, least significant first, as WAV requires: 44,100 in four
// bytes becomes 44 AC 00 00.
void put(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

/// A 16-bit stereo WAV file holding a sine of `amplitude` on the left and half of it on the right.
void writeWav(const std::filesystem::path& path, int rate, double seconds, double amplitude) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight leading bytes: 4 for the WAVE tag, 24 for the format
    // chunk and 8 for the data header make 36, plus 4 bytes per stereo frame.
    put(out, 36 + frames * 4, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, 2, 2);
    put(out, static_cast<std::uint32_t>(rate), 4);
    put(out, static_cast<std::uint32_t>(rate) * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, frames * 4, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double s = amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / rate);
        put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767))), 2);
        put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 0.5 * 32767))), 2);
    }
}

float peak(const StingerAudioClip& clip, int channel) {
    float p = 0;
    for (std::int64_t i = 0; i < clip.frames(); ++i)
        p = std::max(p, std::abs(clip.samples()[2 * i + channel]));
    return p;
}
} // namespace

TEST(StingerAudioClip, DecodesTheFirstAudioTrackAt48kHzStereo) {
    TempDir dir;
    writeWav(dir / "sting.wav", 44'100, 1.0, 0.5);
    const auto clip = StingerAudioClip::load(dir / "sting.wav");
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(static_cast<double>(clip->frames()), 48'000, 64) << "resampled from 44.1 kHz";
    EXPECT_NEAR(peak(*clip, 0), 0.5f, 0.01f);
    EXPECT_NEAR(peak(*clip, 1), 0.25f, 0.01f);
}

TEST(StingerAudioClip, KeepsAtMostThirtySeconds) {
    TempDir dir;
    writeWav(dir / "long.wav", 48'000, 31.0, 0.25);
    const auto clip = StingerAudioClip::load(dir / "long.wav");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frames(), 1'440'000);
    // Frame 12 is a quarter of the 48-frame period, where the sine peaks at 0.25. A shift of one
    // frame would already miss by about 0.002, more than the tolerance.
    EXPECT_NEAR(clip->samples()[2 * 12], 0.25f * std::sin(2 * std::numbers::pi * 12 / 48), 1e-3);
}

// Three different failures, a picture, unrecognisable bytes and an absent file, end in the same
// null result.
TEST(StingerAudioClip, FilesWithoutReadableAudioGiveNoClip) {
    TempDir dir;
    divezuz::testing::writeFile(dir / "still.ppm", std::string("P6\n2 2\n255\n") + std::string(12, '\x7f'));
    divezuz::testing::writeFile(dir / "notes.txt", "not a media file at all");
    EXPECT_EQ(StingerAudioClip::load(dir / "still.ppm"), nullptr) << "a picture has no audio track";
    EXPECT_EQ(StingerAudioClip::load(dir / "notes.txt"), nullptr);
    EXPECT_EQ(StingerAudioClip::load(dir / "missing.mov"), nullptr);
}
