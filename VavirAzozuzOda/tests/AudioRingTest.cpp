/*
 * Checks a ring of stereo frames addressed by absolute frame position, and a writer that feeds it
 * timestamped blocks. The ring tests append, reset and read, expecting held frames back and zeros
 * elsewhere. The writer tests anchor the ring with a first write, then stamp later blocks at,
 * before or after the ring's end: small errors are smoothed and corrected by resampling, while
 * large ones fill a gap or move the ring. Frame counts are worked out at 48,000 frames a second.
 */
#include "VavirAzozuzOda/audio/AudioRing.h"
#include "VavirAzozuzOda/audio/TimedAudioWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace divezuz;

namespace {
/// Interleaved frames whose left sample is their position and right sample its negative.
std::vector<float> ramp(std::int64_t from, std::int64_t frames) {
    std::vector<float> v(2 * static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        // Floats hold integers exactly up to 2^24, so positions around 1,000,000 can be compared
        // for equality.
        v[2 * i] = static_cast<float>(from + i);
        v[2 * i + 1] = -static_cast<float>(from + i);
    }
    return v;
}
} // namespace

TEST(AudioRing, CapacityIsThePowerOfTwoThatHoldsTheSeconds) {
    struct Case {
        double seconds;
        std::int64_t capacity;
    };
    // Two seconds are 96,000 frames, rounded up to 131,072. An exact power such as 2,048 stays as
    // it is, one frame more doubles it, and 0 or 480 frames are raised to the minimum of 1,024.
    for (auto c : {Case{2, 131'072}, Case{0.01, 1024}, Case{2048.0 / 48'000, 2048}, Case{0, 1024},
                   Case{2049.0 / 48'000, 4096}})
        EXPECT_EQ(AudioRing(c.seconds).capacity(), c.capacity) << c.seconds;
}

TEST(AudioRing, ReadsAtAnyPositionCopyWhatIsHeldAndZeroTheRest) {
    const std::int64_t p = 1'000'000;
    AudioRing ring(0.01); // 1,024 frames: appends below wrap the storage
    // Position p + 100 is 676 modulo 1,024, so the 500 frames appended from here cross the end of
    // a lap.
    ring.reset(p + 100);
    const auto audio = ramp(p + 100, 500);
    ring.append(audio.data(), 500);
    EXPECT_EQ(ring.range(), std::make_pair(p + 100, p + 600));

    struct Case {
        const char* what;
        std::int64_t at, frames, copied, firstHeld;
    };
    // The held range is half-open, p + 100 up to but excluding p + 600. A read of 1,024 frames
    // from p - 924 stops just short of it and one from p + 600 starts just past it, so both copy
    // nothing; 20 frames from p + 590 catch the last 10.
    for (auto c : {
             Case{"covering the whole range", p, 1024, 500, 100},
             Case{"entirely before the start", p - 2000, 1024, 0, -1},
             Case{"ending at the start", p - 924, 1024, 0, -1},
             Case{"starting at the end", p + 600, 64, 0, -1},
             Case{"inside", p + 300, 10, 10, 0},
             Case{"overlapping the end", p + 590, 20, 10, 0},
         }) {
        // The 99 fill exposes any sample that read leaves untouched, since missing frames must be
        // written as zeros.
        std::vector<float> out(2 * c.frames, 99.0f);
        EXPECT_EQ(ring.read(out.data(), c.frames, c.at), c.copied) << c.what;
        for (std::int64_t i = 0; i < c.frames; ++i) {
            const std::int64_t pos = c.at + i;
            const bool held = pos >= p + 100 && pos < p + 600;
            EXPECT_EQ(out[2 * i], held ? static_cast<float>(pos) : 0.0f) << c.what << " frame " << i;
            EXPECT_EQ(out[2 * i + 1], held ? -static_cast<float>(pos) : 0.0f) << c.what << " frame " << i;
        }
    }
    // One reset followed by an append and several reads leaves the epoch at 1.
    EXPECT_EQ(ring.epoch(), 1);
}

TEST(AudioRing, OverflowKeepsTheNewestCapacityFrames) {
    AudioRing ring(2);
    const auto audio = ramp(0, 200'000);
    // A single append larger than the ring keeps its tail: 200,000 - 131,072 puts the oldest held
    // frame at 68,928.
    ring.append(audio.data(), 200'000);
    const auto [start, end] = ring.range();
    EXPECT_EQ(end, 200'000);
    EXPECT_EQ(start, end - 131'072);
    std::vector<float> out(2 * 1000);
    EXPECT_EQ(ring.read(out.data(), 1000, end - 1000), 1000);
    EXPECT_EQ(out[0], static_cast<float>(end - 1000));
    EXPECT_EQ(ring.read(out.data(), 1000, start - 500), 500) << "overwritten frames read as missing";
    EXPECT_EQ(out[0], 0.0f);
    // The read began 500 frames before the oldest held one, so output frame 500, at sample index
    // 1,000, is the first with sound.
    EXPECT_EQ(out[2 * 500], static_cast<float>(start));

    ring.appendSilence(10);
    // Counts of zero or below must leave the end alone, so just the 10 silent frames move it.
    ring.append(audio.data(), 0);
    ring.appendSilence(-3);
    EXPECT_EQ(ring.end(), 200'010);
    // The count of 10 shows that appended silence is held audio, unlike missing frames, which also
    // read as zero but are not counted.
    EXPECT_EQ(ring.read(out.data(), 10, 200'000), 10);
    EXPECT_EQ(out[0], 0.0f);
    ring.reset(5);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.epoch(), 1);
}

TEST(TimedAudioWriter, AnchorsFillsGapsAndReanchorsByTheTimingError) {
    struct Case {
        const char* what;
        std::int64_t offsetFromEnd; // second write's timestamp relative to the ring's end
        int resyncs;
        // An end of -1 marks absorbed cases, where resampling makes the exact end uncertain and it
        // is checked to within 3 frames of 1,100.
        std::int64_t expectedStart, expectedEnd; // relative to the first anchor (10,000)
        // Positive when the ring runs ahead of the timestamps, so its sign is opposite to
        // offsetFromEnd. One write contributes a tenth of its error: 959 frames early gives 95.9.
        double deviation;
        double ratio;
    };
    // The cases sit on either side of a 960-frame limit, 20 ms. Past it, a late block keeps the
    // old audio and pads the gap, ending at 1,000 + 961 + 100 = 2,061, whereas an early one drops
    // the old audio and restarts the ring at 39. A gap of 65,536 frames, half the ring's capacity,
    // also restarts it instead of being padded.
    for (auto c : {
             Case{"961 frames late is a gap filled with silence", 961, 1, 0, 1000 + 961 + 100, 0, 1},
             // Absorbed errors start the drift correction at once (95.9 frames is beyond the deadband),
             // so the resampler writes one or two frames fewer or more than it was given.
             Case{"959 frames late is absorbed", 959, 0, 0, -1, 0.1 * -959, 0.998},
             Case{"961 frames early re-anchors", -961, 1, 1000 - 961, 1000 - 961 + 100, 0, 1},
             Case{"959 frames early is absorbed", -959, 0, 0, -1, 0.1 * 959, 1.002},
             Case{"half a ring late re-anchors", 65'536, 1, 1000 + 65'536, 1000 + 65'536 + 100, 0, 1},
         }) {
        AudioRing ring(2);
        TimedAudioWriter writer(ring);
        const std::int64_t anchor = 10'000;
        const auto first = ramp(0, 1000);
        writer.write(first.data(), 1000, anchor);
        ASSERT_EQ(writer.resyncs(), 0) << "the first write anchors without counting";
        ASSERT_EQ(ring.range(), std::make_pair(anchor, anchor + 1000));

        const auto second = ramp(5000, 100);
        const std::int64_t at = ring.end() + c.offsetFromEnd;
        writer.write(second.data(), 100, at);
        EXPECT_EQ(writer.resyncs(), c.resyncs) << c.what;
        const auto [start, end] = ring.range();
        EXPECT_EQ(start - anchor, c.expectedStart) << c.what;
        if (c.expectedEnd >= 0)
            EXPECT_EQ(end - anchor, c.expectedEnd) << c.what;
        else
            EXPECT_NEAR(static_cast<double>(end - anchor), 1100, 3) << c.what;
        EXPECT_DOUBLE_EQ(writer.deviation(), c.deviation) << c.what;
        EXPECT_DOUBLE_EQ(writer.ratio(), c.ratio) << c.what;
        if (c.resyncs == 1) {
            std::vector<float> out(200);
            ring.read(out.data(), 100, at);
            // The first ramp stops at 999, so 5000 can come from the second block alone.
            EXPECT_EQ(out[0], 5000.0f) << c.what << ": the audio lands at its own timestamp";
        }
    }
}

TEST(TimedAudioWriter, UncorrectedAudioIsCopiedBitForBit) {
    AudioRing ring(2);
    TimedAudioWriter writer(ring);
    std::vector<float> audio(2 * 10'000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::sin(0.37f * static_cast<float>(i)) * 0.8f;
    std::int64_t pos = 0;
    // The sizes add up to 10,000 frames, the whole signal. Each stamp equals the frames already
    // written, so the timing error stays zero and no resampling starts.
    for (int frames : {1, 2, 4096, 5000, 901}) { // odd sizes and one larger than a chunk
        writer.write(audio.data() + 2 * pos, frames, pos);
        pos += frames;
    }
    EXPECT_EQ(writer.framesWritten(), pos);
    std::vector<float> out(audio.size());
    // Asserting the full count first keeps zeros for missing frames out of the sample comparison
    // below.
    ASSERT_EQ(ring.read(out.data(), pos, 0), pos);
    for (std::int64_t i = 0; i < 2 * pos; ++i)
        ASSERT_EQ(out[i], audio[i]) << i;
}

TEST(TimedAudioWriter, DriftControllerHasADeadbandWithHysteresis) {
    AudioRing ring(2);
    TimedAudioWriter writer(ring);
    const auto audio = ramp(0, 480);
    writer.write(audio.data(), 480, 0);
    // Each write is stamped so that the ring runs `error` frames ahead of it.
    auto runAt = [&](double error, int writes) {
        for (int i = 0; i < writes; ++i) {
            // The ring's end plus pending is the position the stamp is measured against, so
            // subtracting error from it makes the ring lead by that amount. The resampler's
            // fractional position enters through nextX; rounding to a whole frame leaves up to
            // half a frame of noise, which the tolerances allow for.
            const double pending = 3.0 - writer.nextX();
            writer.write(audio.data(), 480, ring.end() + std::llround(pending - error));
        }
    };
    // With a tenth of each error blended in, 200 writes are enough for the smoothed deviation to
    // settle, so each phase starts from the steady state of the one before.
    runAt(100, 200);
    EXPECT_NEAR(writer.deviation(), 100, 1);
    EXPECT_DOUBLE_EQ(writer.ratio(), 1.002) << "(100 - 24) × 4e-5 is clamped to the largest correction";
    EXPECT_TRUE(writer.correcting());

    // An error of 30 is between the 24-frame deadband and the 48-frame start threshold, so the
    // outcome depends on history: a running correction continues, at 1 + 6 × 4e-5 = 1.00024.
    runAt(30, 200);
    EXPECT_TRUE(writer.correcting()) << "still inside the hysteresis band";
    EXPECT_NEAR(writer.ratio(), 1.0 + (30 - 24) * 4e-5, 2e-5);

    // 20 is inside the deadband, which ends the correction and returns the ratio to exactly 1.
    runAt(20, 200);
    EXPECT_FALSE(writer.correcting());
    EXPECT_EQ(writer.ratio(), 1.0);

    runAt(40, 200);
    EXPECT_FALSE(writer.correcting()) << "does not restart until the error exceeds 48 frames";
    EXPECT_EQ(writer.ratio(), 1.0);

    // The deadband is taken off the magnitude, so -60 leaves -36 and the ratio becomes 0.99856.
    runAt(-60, 200);
    EXPECT_TRUE(writer.correcting());
    EXPECT_NEAR(writer.ratio(), 1.0 + (-60 + 24) * 4e-5, 2e-5) << "a ring behind its timestamps writes more";
    EXPECT_EQ(writer.resyncs(), 0);
}

TEST(TimedAudioWriter, SlowClockDriftIsAbsorbedWithoutResyncs) {
    struct Case {
        const char* what;
        double stampRate; // timestamp frames per written frame
    };
    for (auto c : {Case{"capture clock 0.1 % slow", 0.999}, Case{"capture clock 0.1 % fast", 1.001}}) {
        AudioRing ring(2);
        TimedAudioWriter writer(ring);
        std::vector<float> audio(2 * 441);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = 0.5f;
        double stamp = 1'000'000;
        for (int i = 0; i < 2000; ++i) { // about 18 s of audio
            writer.write(audio.data(), 441, std::llround(stamp));
            // The fraction is kept in stamp and rounded only for the call. A rate of 0.999
            // advances it by 440.559 per block; rounding the running value would lose the drift
            // being tested.
            stamp += 441 * c.stampRate;
        }
        EXPECT_EQ(writer.resyncs(), 0) << c.what;
        EXPECT_LT(std::abs(writer.deviation()), 96) << c.what;
        // The ratio is input frames per output frame, so stamps advancing at 0.999 need about
        // 1/0.999, close to 2 - 0.999 = 1.001. Holding that correction takes a standing error of
        // 24 + 0.001 / 4e-5 = 49 frames, inside the limit of 96 above.
        EXPECT_NEAR(writer.ratio(), 2.0 - c.stampRate, 0.0005) << c.what << ": ratio follows the drift";
        // The ring's end stays close to where the timestamps say it should be.
        EXPECT_NEAR(static_cast<double>(ring.end()), stamp, 150) << c.what;
        std::vector<float> out(2 * 1024);
        ring.read(out.data(), 1024, ring.end() - 2048);
        for (float v : out)
            ASSERT_NEAR(v, 0.5f, 1e-5) << c.what << ": resampling keeps a constant signal";
    }
}

TEST(TimedAudioWriter, DiscontinuityReanchorsWithoutCountingAResync) {
    AudioRing ring(2);
    TimedAudioWriter writer(ring);
    const auto audio = ramp(0, 100);
    writer.write(audio.data(), 100, 0);
    // Announces that the next timestamp is unrelated to the last, so the jump to 50,000,000 starts
    // a new range, drops the first 100 frames and leaves the resync count at zero.
    writer.discontinuity();
    writer.write(audio.data(), 100, 50'000'000);
    EXPECT_EQ(writer.resyncs(), 0);
    EXPECT_EQ(ring.range(), (std::pair<std::int64_t, std::int64_t>{50'000'000, 50'000'100}));
    // An empty block is ignored along with its timestamp, although 0 is far behind the ring's end.
    writer.write(audio.data(), 0, 0);
    EXPECT_EQ(ring.end(), 50'000'100);
}

// Silence appended after sound, a lap later, or after a reset into slots of which only some were given
// silence since their sound, reads back as silence wherever the sound was.
TEST(AudioRing, SilenceReplacesOlderSoundInEverySlot) {
    struct Case {
        const char* name;
        std::int64_t sound;
        std::int64_t silenceBeforeReset;
        // A negative value means no reset, and the silence continues from where the sound ended.
        std::int64_t resetTo;
    };
    // In the second case, modulo 1,024, the sound fills slots 0 to 799 and the 424 silent frames
    // run on to slot 199, leaving sound in 200 to 799. The reset lands on slot 228, so the next 28
    // frames silence 228 to 255 and sound remains on both sides of them.
    for (const Case& c :
         {Case{"a lap of silence after sound", 1024, 0, -1},
          Case{"silence, reset into slots partly silenced, silence", 800, 424, 2 * 1024 + 228},
          Case{"silence, reset elsewhere, silence", 1024, 500, 777}}) {
        AudioRing ring(0); // 1,024 frames
        // Starting at 1 keeps every sound sample away from zero, so any leftover shows up.
        const auto sound = ramp(1, c.sound);
        ring.append(sound.data(), c.sound);
        ring.appendSilence(c.silenceBeforeReset);
        std::int64_t at = ring.end();
        if (c.resetTo >= 0) ring.reset(at = c.resetTo);
        ring.appendSilence(28);
        // This is two full laps, so every slot has to read as silent whatever it held before.
        ring.appendSilence(2048);
        std::vector<float> out(2 * 1024, 1.0f);
        // Requiring all 1,024 frames to be held proves the zeros come from stored silence and are
        // not the fill for missing frames.
        ASSERT_EQ(ring.read(out.data(), 1024, ring.end() - 1024), 1024) << c.name;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << c.name << ", sample " << i << " of the newest 1,024 frames";
        EXPECT_EQ(ring.end(), at + 28 + 2048) << c.name;
    }
}
