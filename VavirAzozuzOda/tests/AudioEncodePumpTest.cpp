// The audio encode pump: whole 1024-frame chunks from each reader, remainders kept, one timer.
#include "VavirAzozuzOda/session/AudioEncodePump.h"
#include "VavirAzozuzOda/audio/AudioRing.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

// Holds one ring, one encoder and one pump. Tests add readers to the pump, write frames to the
// ring and then run a tick by hand.
struct PumpRig {
    PumpRig() {
        ring.reset(480'000);
        auto made = AACEncoder::create(AudioTrackProfile("A1-1", 48000, 2, 160));
        encoder = std::shared_ptr<AACEncoder>(std::move(*made));
    }
    void write(std::int64_t frames) {
        // Samples are interleaved stereo, so there are two floats for each frame.
        std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.1f);
        ring.append(samples.data(), frames);
    }
    std::int64_t cursorAfterTick(const std::shared_ptr<AudioTrackReader>& reader) {
        std::int64_t c = 0;
        // The tick and the cursor read share one task on the pump's queue, so the timer's own tick
        // cannot fall between them.
        pump->queue().sync([&] {
            pump->tick();
            c = reader->cursor();
        });
        return c;
    }
    AudioRing ring{2.0};
    std::shared_ptr<AACEncoder> encoder;
    // Members are destroyed in reverse order, so the rig lets go of the pump before the ring that
    // the readers draw from.
    std::shared_ptr<AudioEncodePump> pump = AudioEncodePump::make();
};

TEST(AudioEncodePumpTest, FeedsWholeChunksAndKeepsTheRemainder) {
    PumpRig rig;
    auto reader = std::make_shared<AudioTrackReader>(rig.ring);
    const auto start = reader->cursor();
    rig.pump->add("t1", rig.encoder, reader);
    rig.write(1023);
    EXPECT_EQ(rig.cursorAfterTick(reader), start) << "1023 frames are not a chunk";
    rig.write(1);
    EXPECT_EQ(rig.cursorAfterTick(reader), start + 1024);
    // Less than a chunk was left over, so 3000 new frames make two chunks of 1024 and leave 952 in
    // the ring.
    rig.write(3000);
    EXPECT_EQ(rig.cursorAfterTick(reader), start + 3 * 1024) << "two chunks, 952 frames left";
    EXPECT_EQ(rig.ring.end() - reader->cursor(), 952);
}

TEST(AudioEncodePumpTest, TwoEncodesOfOneTrackEachGetEveryChunk) {
    PumpRig rig;
    // Each reader has its own cursor on the shared ring, so feeding one encoder does not use up
    // the frames of the other.
    auto a = std::make_shared<AudioTrackReader>(rig.ring);
    auto b = std::make_shared<AudioTrackReader>(rig.ring);
    auto other = AACEncoder::create(AudioTrackProfile("A1-2", 48000, 2, 96));
    rig.pump->add("a", rig.encoder, a);
    rig.pump->add("b", std::shared_ptr<AACEncoder>(std::move(*other)), b);
    const auto start = a->cursor();
    rig.write(2048);
    // One tick serves both entries; the returned cursor is not needed here.
    rig.cursorAfterTick(a);
    EXPECT_EQ(a->cursor(), start + 2048);
    EXPECT_EQ(b->cursor(), start + 2048);
}

TEST(AudioEncodePumpTest, TheTimerOutlivesItsEntriesAndIsMadeOnce) {
    PumpRig rig;
    auto reader = std::make_shared<AudioTrackReader>(rig.ring);
    rig.pump->add("t1", rig.encoder, reader);
    // The empty task serves as a barrier: when it returns, work queued by add has run and the
    // timer can be checked.
    rig.pump->queue().sync([] {});
    EXPECT_TRUE(rig.pump->hasTimer());
    EXPECT_TRUE(rig.pump->remove("t1"));
    EXPECT_FALSE(rig.pump->remove("t1"));
    EXPECT_EQ(rig.pump->count(), 0u);
    rig.pump->queue().sync([&] { rig.pump->tick(); }); // nothing to feed
    rig.pump->add("t1", rig.encoder, reader);
    rig.pump->queue().sync([] {});
    EXPECT_TRUE(rig.pump->hasTimer());

    // The timer feeds on its own, on the pump's queue, where the cursor is read too.
    auto cursor = [&] {
        std::int64_t at = 0;
        rig.pump->queue().sync([&] { at = reader->cursor(); });
        return at;
    };
    const auto start = cursor();
    rig.write(1024);
    // Polls for about a second at most, so a slow machine has time while a timer that never fires
    // still ends in a failure below.
    for (int i = 0; i < 200 && cursor() == start; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cursor(), start + 1024);
}

TEST(AudioEncodePumpTest, AReaderFarBehindResumesAtTheOldestHeldFrame) {
    PumpRig rig;
    // Starts 5000 frames beyond the distance the reader treats as hopeless, counted from the
    // ring's start at 480,000; the write below widens the gap by another 4096.
    auto reader =
        std::make_shared<AudioTrackReader>(rig.ring, 480'000 - AudioTrackReader::kHopelessFrames - 5000);
    rig.pump->add("t1", rig.encoder, reader);
    rig.write(4096);
    rig.cursorAfterTick(reader);
    EXPECT_GE(reader->gaps(), 1);
    EXPECT_GE(reader->cursor(), rig.ring.range().first);
}

} // namespace
} // namespace divezuz
