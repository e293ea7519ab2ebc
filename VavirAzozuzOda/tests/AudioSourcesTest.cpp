/*
 * Checks a frame clock, a sidechain table and four audio sources against positions and samples
 * worked out by hand. Positions count frames at 48,000 per second. The sources are pulled through
 * one shared helper, which turns a position into a media time, hands over a silent interleaved
 * stereo buffer and reports whether the source supplied sound. Several tests carry one source
 * through a series of pushes and renders, so later expectations depend on the earlier calls.
 */
#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/audio/AudioProcessContext.h"
#include "VavirAzozuzOda/audio/PCMRingSource.h"
#include "VavirAzozuzOda/audio/StingerAudioSource.h"
#include "VavirAzozuzOda/audio/ToneSource.h"

#include <gtest/gtest.h>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace divezuz;

namespace {
const MediaTime kOrigin = AudioClock::hostTime(5'000'000'000); // 5 s of host time: position 240,000
constexpr std::int64_t kOriginPos = 240'000;

// Frame i of the returned block sits at out[2 * i] on the left and out[2 * i + 1] on the right.
// The buffer starts at zero, so a frame the source leaves alone reads as silence.
std::vector<float> renderBlock(AudioSource& source, std::int64_t position, int frames,
                               bool* result = nullptr) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 0.0f);
    const bool r = source.render(frames, AudioClock::time(position), kOrigin, out.data());
    if (result) *result = r;
    return out;
}
} // namespace

// A time is multiplied by 48,000 and rounded to the nearest frame. An invalid time gives 0, which
// a caller cannot tell from the real position 0.
TEST(AudioClock, PositionsRoundHalvesAwayFromZero) {
    EXPECT_EQ(AudioClock::position(1.0), 48'000);
    EXPECT_EQ(AudioClock::position(0.5 / 48'000), 1);
    EXPECT_EQ(AudioClock::position(-0.5 / 48'000), -1);
    EXPECT_EQ(AudioClock::position(AudioClock::hostTime(10'417)), 1) << "10,417 ns is 0.50002 frames";
    EXPECT_EQ(AudioClock::position(AudioClock::hostTime(10'416)), 0);
    EXPECT_EQ(AudioClock::position(kOrigin), kOriginPos);
    EXPECT_EQ(AudioClock::position(AudioClock::time(-77)), -77);
    EXPECT_EQ(AudioClock::position(MediaTime::invalid()), 0);
}

TEST(PCMRingSource, PushesLandAtTheirTimestampsAndEmptyReadsCountUnderruns) {
    PCMRingSource source(Uuid::random(), 2);
    std::vector<float> seven = {1, 2, 3, 4, 5, 6, 7};
    source.push(seven, AudioClock::time(1000));
    EXPECT_EQ(source.ring().range(), (std::pair<std::int64_t, std::int64_t>{1000, 1003}))
        << "7 floats are 3 frames";

    bool supplied = false;
    // Frames 998 and 999 lie before the ring's start and stay silent; frames 1000 and 1001 bring
    // the first four floats.
    auto out = renderBlock(source, 998, 4, &supplied);
    EXPECT_TRUE(supplied) << "a partly filled block counts as audio";
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(source.underruns(), 0);
    renderBlock(source, 5000, 4, &supplied);
    EXPECT_FALSE(supplied);
    EXPECT_EQ(source.underruns(), 1);

    source.push(seven.data(), 3, AudioClock::time(1003 + 2000));
    EXPECT_EQ(source.drops(), 1) << "a 2,000-frame gap is filled";
    EXPECT_EQ(source.drift().ratio, 1.0);
    // Announcing the break lets the next push jump back to 0 and start a new range without
    // counting as another drop.
    source.discontinuity();
    source.push(seven.data(), 3, AudioClock::time(0));
    EXPECT_EQ(source.drops(), 1);
    EXPECT_EQ(source.ring().range().first, 0);
}

TEST(PCMRingSource, SoundPushedForATimeAlreadyPlayedIsCountedLate) {
    PCMRingSource source(Uuid::random(), 2);
    const std::vector<float> block(2 * 1024, 0.5f);
    EXPECT_FALSE(source.heldUntil()) << "nothing held before the first sound";
    source.push(block.data(), 1024, AudioClock::time(10'000));
    EXPECT_EQ(source.heldUntil(), 11'024) << "what the mixer may wait for";
    EXPECT_FALSE(source.playedEnd());
    renderBlock(source, 10'000, 1024);
    EXPECT_EQ(source.playedEnd(), 11'024);
    // The mixer plays on before the next block arrives: it hears silence after the first block, yet
    // its block is not empty of audio, so no underrun tells.
    renderBlock(source, 10'512, 1024);
    EXPECT_EQ(source.underruns(), 0);
    // The mixer has reached 10,512 + 1,024 = 11,536 and this block starts at 11,024, so 512 of its
    // frames fall in time already rendered.
    source.push(block.data(), 1024, AudioClock::time(11'024));
    EXPECT_EQ(source.lateFrames(), 512) << "only the half the mixer had played is lost";
    source.push(block.data(), 1024, AudioClock::time(12'048));
    EXPECT_EQ(source.lateFrames(), 512) << "in time";
    // Stamped 500 frames early, the writer still places it after what it holds: where it lands counts.
    renderBlock(source, 12'536, 1024);
    // The ring ends at 13,072 and the mixer has reached 13,560. The block lands at 13,072, so
    // 13,560 - 13,072 = 488 frames are late; counting from its stamp would give 988.
    source.push(block.data(), 1024, AudioClock::time(12'572));
    EXPECT_EQ(source.lateFrames(), 512 + 488);
    // A source whose clock went back re-anchors behind the mix: all of it is lost.
    source.push(block.data(), 1024, AudioClock::time(5'000));
    EXPECT_EQ(source.lateFrames(), 512 + 488 + 1024);
}

// The third constructor argument caps the table at two entries. A shorter list must hide what an
// earlier call stored, or a lookup would return a buffer that is no longer offered.
TEST(AudioProcessContext, SidechainTableKeepsOnlyItsLeadingEntries) {
    AudioProcessContext context(48'000, 1024, 2);
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    float storage[6] = {};
    const StereoBuffer ba{storage, storage + 1, 1}, bb{storage + 2, storage + 3, 1},
        bc{storage + 4, storage + 5, 1};
    EXPECT_FALSE(context.sidechain(a));
    const std::pair<Uuid, StereoBuffer> three[] = {{a, ba}, {b, bb}, {c, bc}};
    context.setSidechains(three);
    EXPECT_EQ(context.sidechainCount(), 2);
    EXPECT_EQ(context.sidechain(b)->left, bb.left);
    EXPECT_FALSE(context.sidechain(c)) << "beyond the capacity";
    context.setSidechains(std::span(three, 1));
    EXPECT_FALSE(context.sidechain(b)) << "stored earlier but no longer among the leading entries";
    EXPECT_EQ(context.sidechain(a)->left, ba.left);
}

// Beeps start at whole seconds counted from the origin, in both directions, and the sine restarts
// at phase zero with each one. The length of 0.02 s is 960 frames.
TEST(ToneSource, BeepsAtEveryWholeSecondFromTheOrigin) {
    ToneSource tone(Uuid::random(), 1000, -6, 0.02);
    struct Case {
        const char* what;
        std::int64_t fromOrigin;
        int frames;
        bool audible;
        int firstBeepFrame, beepFrames;
    };
    // In the last case the second at -48,000 falls on frame 100, and the block ends before the
    // beep does, so 924 of its 960 frames are seen.
    for (auto c : {
             Case{"the first second's beep", 0, 1024, true, 0, 960},
             Case{"between beeps", 2000, 1024, false, 0, 0},
             Case{"ending 24 frames into a second", 3 * 48'000 - 1000, 1024, true, 1000, 24},
             Case{"before the origin", -48'000 - 100, 1024, true, 100, 960},
         }) {
        bool audible = false;
        const auto out = renderBlock(tone, kOriginPos + c.fromOrigin, c.frames, &audible);
        EXPECT_EQ(audible, c.audible) << c.what;
        for (int i = 0; i < c.frames; ++i) {
            const bool inBeep = i >= c.firstBeepFrame && i < c.firstBeepFrame + c.beepFrames;
            const int g = i - c.firstBeepFrame;
            const float expected =
                inBeep ? static_cast<float>(tone.amplitude() *
                                            std::sin(1000 * 2 * std::numbers::pi * g / 48'000.0))
                       : 0.0f;
            ASSERT_EQ(out[2 * i], expected) << c.what << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], expected) << c.what << " frame " << i;
        }
    }
    EXPECT_NEAR(tone.amplitude(), 0.501187f, 1e-6);
}

TEST(SineSource, LevelChannelGainsAndBlockIndependence) {
    SineSource sine(Uuid::random(), 1000, -18, {1, 1});
    // At 1000 Hz a period is 48 frames, so the block holds 100 periods and meets the peak,
    // 10^(-18/20) = 0.12589.
    const auto out = renderBlock(sine, 123'456, 4800);
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_NEAR(peak, 0.12589f, 1e-4);

    SineSource leftOnly(Uuid::random(), 1000, -18, {1, 0});
    const auto lo = renderBlock(leftOnly, 0, 480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(lo[2 * i + 1], 0.0f);

    // The same positions give the same samples whatever the block size, across the 10 s phase wrap.
    const std::int64_t start = 480'000 - 700;
    // The wrap comes 700 frames into the block. Five pieces of 256 frames and one of 220 must give
    // exactly the same floats, so the phase has to follow from the position, not from a count of
    // frames rendered so far.
    const auto whole = renderBlock(sine, start, 1500);
    std::vector<float> pieces;
    for (int at = 0; at < 1500; at += 256) {
        const auto part = renderBlock(sine, start + at, std::min(256, 1500 - at));
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(whole, pieces);
    bool supplied = false;
    renderBlock(sine, 0, 0, &supplied);
    EXPECT_TRUE(supplied);
}

TEST(StingerAudioSource, PlaysTheNewestClipFromItsStartTime) {
    StingerAudioSource stinger;
    EXPECT_EQ(stinger.id().uuidString(), "5717D6E0-0000-4000-8000-000000000001");
    bool supplied = true;
    auto out = renderBlock(stinger, 0, 16, &supplied);
    EXPECT_FALSE(supplied) << "nothing before the first play";

    std::vector<float> samples(2 * 96'000);
    // Left holds the frame index and right the index plus a half, so a sample tells which clip
    // frame and channel it came from.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i / 2) + (i % 2 ? 0.5f : 0.0f);
    const auto clip = StingerAudioClip::make(samples);
    ASSERT_EQ(clip->frames(), 96'000);
    const std::int64_t t = 10 * 48'000;
    stinger.play(clip, 10.0);

    out = renderBlock(stinger, t - 512, 1024, &supplied);
    EXPECT_TRUE(supplied);
    EXPECT_EQ(out[2 * 511], 0.0f);
    EXPECT_EQ(out[2 * 512], 0.0f) << "clip frame 0";
    EXPECT_EQ(out[2 * 1023], 511.0f);
    EXPECT_EQ(out[2 * 1023 + 1], 511.5f);

    // Only 500 of the clip's 96,000 frames remain here, so frame 499 is its last and the rest of
    // the block is silent.
    out = renderBlock(stinger, t + 95'500, 1024, &supplied);
    EXPECT_TRUE(supplied);
    EXPECT_EQ(out[0], 95'500.0f);
    EXPECT_EQ(out[2 * 499], 95'999.0f);
    EXPECT_EQ(out[2 * 500], 0.0f);
    renderBlock(stinger, t + 96'524, 1024, &supplied);
    EXPECT_FALSE(supplied);

    const auto other = StingerAudioClip::make(std::vector<float>(200, -1.0f));
    stinger.play(other, 20.0);
    // This position is inside the first clip but well before the second one's start at 20 s; the
    // newest play alone decides.
    out = renderBlock(stinger, t + 100, 16, &supplied);
    EXPECT_FALSE(supplied) << "the first clip is replaced, never mixed";
    for (int i = 0; i < 3; ++i)
        stinger.play(other, 30.0);
    EXPECT_EQ(stinger.recentCount(), 4u) << "after five plays the last four are kept";
}

// The cap is 30 * 48,000 = 1,440,000 frames, which shortens the 1,500,000 whole frames of the last
// case. No samples give null, yet a lone float gives a clip of zero frames, so callers can meet
// both.
TEST(StingerAudioClip, KeepsWholeFramesOfAtMostThirtySeconds) {
    EXPECT_EQ(StingerAudioClip::make({}), nullptr);
    EXPECT_EQ(StingerAudioClip::make({0.5f})->frames(), 0);
    EXPECT_EQ(StingerAudioClip::make(std::vector<float>(7))->frames(), 3);
    EXPECT_EQ(StingerAudioClip::make(std::vector<float>(3'000'001))->frames(), 1'440'000);
}
