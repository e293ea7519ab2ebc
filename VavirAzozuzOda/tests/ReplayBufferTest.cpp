// The replay buffer's rings and trimming on made-up packets, and clips saved from real media.
#include "VavirAzozuzOda/recording/ReplayBuffer.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::PacketRef;
using Rule = ReplayBufferConfig::StartRule;

// `pts` is passed for both time arguments, so these packets are never reordered. The payload is
// `size` filler bytes; only its length matters to the ring and trimming tests.
PacketRef packet(TrackID track, MediaTime pts, MediaTime duration, bool key, std::size_t size = 1000) {
    return std::make_shared<const EncodedPacket>(std::move(track), pts, pts, duration, key, Bytes(size, 7),
                                                 std::nullopt, std::nullopt);
}
// Frame 0 and every `gopFrames`-th frame after it are key frames: one every 2 seconds by default.
// With `gopFrames` set to 1 every frame is one.
PacketRef videoAt(int frame, int gopFrames = 60, std::size_t size = 1000) {
    return packet(TrackID::video("E1"), MediaTime::make(frame, 30), MediaTime::make(1, 30),
                  frame % gopFrames == 0, size);
}
PacketRef audioAt(int index, const std::string& id = "A1") {
    return packet(TrackID::audio(id), MediaTime::make(index * 1024LL, 48000), MediaTime::make(1024, 48000),
                  true, 300);
}

// The default byte limit is 1 GiB, far more than these small packets reach, so only the seconds
// and the rule trim unless a test passes a lower limit.
ReplayBuffer buffer(double seconds = 30, Rule rule = Rule::coverAtLeast, std::int64_t maxBytes = 1 << 30) {
    return ReplayBuffer("r",
                        ReplayBufferConfig(TrackID::video("E1"),
                                           {{TrackID::audio("A1"), "Track 1"}, {TrackID::video("E1"), "x"}},
                                           seconds, maxBytes, rule));
}

/// `seconds` of 30 fps video with 2-second groups and 48 kHz audio, in time order.
void stream(ReplayBuffer& b, double seconds) {
    // After each frame come the audio packets that start before the frame ends. Frame 0 ends at
    // 33.3 ms and takes the packets at 0 and 21.3 ms; the one at 42.7 ms waits for frame 1.
    int audio = 0;
    for (int f = 0; f < seconds * 30; ++f) {
        b.enqueue(videoAt(f));
        while (audio * 1024.0 / 48000 < (f + 1) / 30.0)
            b.enqueue(audioAt(audio++));
    }
}

TEST(PacketRing, GrowsWithTheOldestAtSlotZeroAndKeepsIndices) {
    PacketRing ring;
    EXPECT_EQ(ring.capacity(), 0u);
    for (int i = 0; i < 70; ++i)
        ring.push(videoAt(i));
    for (int i = 0; i < 6; ++i)
        ring.popFront();
    EXPECT_EQ(ring.capacity(), 128u);
    // 64 packets are left after the six pops, and these 64 pushes fill all 128 slots. The write
    // position has to pass the end and reuse the slots that were freed.
    for (int i = 70; i < 128 + 6; ++i)
        ring.push(videoAt(i)); // wraps around without growing
    EXPECT_EQ(ring.capacity(), 128u);
    // One packet too many forces the ring to double. Indices count from the first push ever made,
    // so the oldest is still number 6 although its slot changes.
    ring.push(videoAt(500));
    EXPECT_EQ(ring.capacity(), 256u);
    EXPECT_EQ(ring.slotOf(6), 0u) << "the oldest moves to slot 0";
    EXPECT_EQ(ring.base(), 6u);
    EXPECT_EQ(ring.at(6)->pts, MediaTime::make(6, 30));
    EXPECT_EQ(ring.back()->pts, MediaTime::make(500, 30));
}

TEST(ReplayBuffer, HoldsTheWindowFromAKeyFrameByEitherRule) {
    struct Case {
        Rule rule;
        double low, high;
    };
    // Trimming happens at key frames 2 seconds apart, so the held length can miss 30 by up to one
    // group: above it for `coverAtLeast`, below it for `withinWindow`.
    for (const auto& c : {Case{Rule::coverAtLeast, 30, 32}, Case{Rule::withinWindow, 28, 30}}) {
        auto b = buffer(30, c.rule);
        stream(b, 60);
        const auto s = b.stats();
        EXPECT_GE(s.heldSeconds, c.low) << toString(c.rule);
        EXPECT_LE(s.heldSeconds, c.high) << toString(c.rule);
        // Rounding up counts the newest group even when it is not complete.
        EXPECT_EQ(s.keyframes, static_cast<int>(std::ceil(s.heldSeconds / 2)));
        // Audio is held from 0.1 s before the oldest video on.
        EXPECT_NEAR(s.audioPackets * 1024.0 / 48000, s.heldSeconds + 0.1, 0.05);
    }
}

// Ten minutes of a 1080p60 stream's rates (6000 kb/s video in 2-second groups whose key frames are
// five times the size of the others, 160 kb/s audio) into a 30-second buffer: whenever it is looked at
// it holds what the window and one group take at those rates, never what has streamed so far.
TEST(ReplayBuffer, ItsBytesStayWithinItsSecondsAtTheStreamsRate) {
    constexpr int fps = 60, gop = 120, minutes = 10;
    constexpr double videoRate = 6000 * 1000 / 8.0, audioRate = 160 * 1000 / 8.0;
    constexpr double audioPerSecond = 48000 / 1024.0;
    // Key frame 5 units, the other 119 frames 1 unit each: the group carries its 2 seconds at the rate.
    const auto frameBytes = static_cast<std::size_t>(videoRate * gop / fps / (gop + 4));
    // Both sizes are rounded down: 20,000 / 46.875 gives 426 bytes for an audio packet, and a
    // plain video frame gets 12,096, a key frame five times that. The payload therefore never
    // exceeds the nominal rates.
    const auto audioBytes = static_cast<std::size_t>(audioRate / audioPerSecond);
    const double seconds = 30;
    auto b = buffer(seconds, Rule::coverAtLeast, ReplayBuffer::defaultMaxBytes);
    // Besides the payload, 320 bytes are allowed for each packet. That gives 750,000 + 20,000 +
    // 34,200 = 804,200 bytes a second, and over 32 seconds a bound of 25,734,400.
    const double perSecond = videoRate + audioRate + 320 * (fps + audioPerSecond);
    const double bound = (seconds + double(gop) / fps) * perSecond;
    std::int64_t most = 0;
    int audio = 0;
    for (int f = 0; f < minutes * 60 * fps; ++f) {
        const bool key = f % gop == 0;
        b.enqueue(packet(TrackID::video("E1"), MediaTime::make(f, fps), MediaTime::make(1, fps), key,
                         key ? 5 * frameBytes : frameBytes));
        while (audio / audioPerSecond < (f + 1.0) / fps)
            b.enqueue(packet(TrackID::audio("A1"), MediaTime::make(audio++ * 1024LL, 48000),
                             MediaTime::make(1024, 48000), true, audioBytes));
        // The peak is taken after every frame with its audio, so growth that a later trim would
        // hide is still caught.
        most = std::max(most, b.memoryBytes());
    }
    EXPECT_LE(double(most), bound) << "streamed " << minutes << " min";
    EXPECT_GE(double(b.memoryBytes()), seconds * (videoRate + audioRate)) << "the whole window is held";
    EXPECT_LE(b.stats().heldSeconds, seconds + double(gop) / fps);
}

TEST(ReplayBuffer, TheByteLimitDropsWholeGroupsButNeverTheNewest) {
    auto b = buffer(30, Rule::coverAtLeast, 5000);
    // Key frames fall at 0, 60, 120 and 180. Frames 180 to 199 form the newest group, whose 20,000
    // payload bytes alone exceed the limit of 5000.
    for (int f = 0; f < 200; ++f)
        b.enqueue(videoAt(f));
    auto s = b.stats();
    EXPECT_EQ(s.keyframes, 1);
    EXPECT_EQ(s.videoPackets, 200 - 180) << "only the newest group, though it alone exceeds the limit";
    EXPECT_EQ(s.memoryBytes, 20 * ReplayBuffer::cost(*videoAt(0)));
}

TEST(ReplayBuffer, WaitingAudioAndClearing) {
    auto b = buffer(5);
    b.enqueue(videoAt(1)); // not a key frame: the buffer starts at a key frame
    // Twenty seconds of audio are 937 packets, with no video yet to anchor the window.
    for (int i = 0; i < 48000 * 20 / 1024; ++i)
        b.enqueue(audioAt(i));
    // Neither packet belongs to a configured track: one id is unknown, and the other is the
    // video's id used for audio. The memory check below shows that they add nothing.
    b.enqueue(audioAt(0, "unknown"));
    b.enqueue(audioAt(0, "E1"));
    auto s = b.stats();
    EXPECT_EQ(s.videoPackets, 0);
    EXPECT_NEAR(s.audioPackets * 1024.0 / 48000, 15, 0.05) << "the window plus ten seconds";
    EXPECT_EQ(s.memoryBytes, s.audioPackets * ReplayBuffer::cost(*audioAt(0)));

    // Frame 570 is not a multiple of 60, so a group length of 1 is passed to make it a key frame.
    // Audio before 18.9 s can then go, which leaves about 1.1 s.
    b.enqueue(videoAt(19 * 30, 1)); // a key frame at 19 s
    s = b.stats();
    EXPECT_NEAR(s.audioPackets * 1024.0 / 48000, 1.1, 0.03) << "from 0.1 s before the video on";

    b.clear();
    EXPECT_EQ(b.memoryBytes(), 0);
    EXPECT_EQ(b.stats(), ReplayBufferStats{});
    EXPECT_EQ(b.save("/nonexistent", "Replay"), std::nullopt) << "nothing to save";
}

class ReplayClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
    }
    testing::TempDir dir{"divezuz-replay"};
};

TEST_F(ReplayClipTest, AClipAfterFortySecondsLastsTheWindowFromAKeyFrame) {
    auto media = testing::encodeMedia(40, 2, 2.0);
    ASSERT_EQ(media.video.size(), 1200u);
    // Neither seconds nor a byte limit is given, so the two checks that follow pin the defaults.
    ReplayBuffer b("r", ReplayBufferConfig(TrackID::video("E1"),
                                           {{TrackID::audio("A1"), "Track 1"}, {TrackID::audio("A2"), ""}}));
    EXPECT_EQ(b.config().seconds, 30);
    EXPECT_EQ(b.config().maxBytes, 512 * 1024 * 1024);
    for (const auto& p : media.merged())
        b.enqueue(p);
    auto clip = b.save(dir.path(), "Replay x");
    ASSERT_TRUE(clip);
    EXPECT_EQ(*clip, dir / "Replay x.mp4");
    auto probe = testing::probeFile(*clip);
    ASSERT_TRUE(probe.ok) << probe.errors;
    ASSERT_EQ(probe.tracks.size(), 3u);
    // Key frames are expected every 2 seconds. In 40 seconds of media the one at 10 s gives a clip
    // of exactly 30 seconds; the tolerance only absorbs rounding in the probed times.
    EXPECT_GE(probe.tracks[0].duration, 30 - 1e-6);
    EXPECT_LE(probe.tracks[0].duration, 32 + 1e-6) << "the window plus at most one group";
    EXPECT_NEAR(probe.tracks[0].start, 0, 1e-6);
    EXPECT_EQ(testing::decodeErrors(*clip), "") << "it starts on a key frame";
    EXPECT_EQ(probe.tracks[1].title, "Track 1");
    EXPECT_EQ(probe.tracks[2].title, "SoundHandler") << "an empty title leaves the muxer's generic name";
    for (int t = 1; t <= 2; ++t) {
        // The decoder's run-in before the first picture is in the file, cut by the edit list.
        EXPECT_LE(probe.tracks[t].start, 0);
        EXPECT_GT(probe.tracks[t].start, -0.07);
        // Start plus duration is the time at which the track ends, so a negative start does not
        // disturb the check that sound and picture end together.
        EXPECT_NEAR(probe.tracks[t].start + probe.tracks[t].duration, probe.tracks[0].duration, 0.03);
    }
    EXPECT_EQ(b.stats().savedClips, 1);
    // Saving does not empty the buffer, so a second clip can follow at once. The name is taken by
    // then, and the new file gets a number instead of replacing the first.
    auto second = b.save(dir.path(), "Replay x");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "Replay x-2.mp4");
    EXPECT_EQ(b.stats().savedClips, 2);
}

} // namespace
} // namespace divezuz
