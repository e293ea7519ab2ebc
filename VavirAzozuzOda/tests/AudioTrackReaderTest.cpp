/*
 * Follows a reader that takes fixed-size chunks from an audio ring while the ring grows, jumps
 * ahead or moves back. The reader keeps its own cursor, and a drain advances it by whole chunks,
 * leaving any remainder for later. The callback's position and first sample are recorded, which is
 * enough to tell silence from the ones put into the ring.
 */
#include "VavirAzozuzOda/audio/AudioTrackReader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace divezuz;

namespace {
struct Delivery {
    std::int64_t position;
    float first;
};

std::vector<Delivery> drain(AudioTrackReader& reader, int chunk = 1024) {
    std::vector<float> scratch(2 * static_cast<std::size_t>(chunk));
    std::vector<Delivery> got;
    reader.drain(chunk, scratch.data(), [&](const float* s, std::int64_t pos) {
        got.push_back({pos, s[0]});
    });
    return got;
}

void appendOnes(AudioRing& ring, std::int64_t frames) {
    std::vector<float> ones(2 * static_cast<std::size_t>(frames), 1.0f);
    ring.append(ones.data(), frames);
}
} // namespace

TEST(AudioTrackReader, DeliversWholeChunksAtConsecutivePositions) {
    AudioRing ring(2);
    ring.reset(5000);
    appendOnes(ring, 300);
    AudioTrackReader reader(ring);
    EXPECT_EQ(reader.cursor(), 5300) << "starts at the ring's end";
    // The ring now ends at 6,300, but a chunk from cursor 5,300 needs it to reach 6,324. The next
    // append takes the end to 7,800, enough for two chunks.
    appendOnes(ring, 1000);
    EXPECT_TRUE(drain(reader).empty()) << "not yet a whole chunk after creation";
    appendOnes(ring, 1500);
    auto got = drain(reader);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].position, 5300);
    EXPECT_EQ(got[1].position, 6324);
    EXPECT_EQ(reader.cursor(), 7348) << "452 frames wait for the next drain";
    EXPECT_EQ(reader.gaps(), 0);
    EXPECT_EQ(reader.missingFrames(), 0);
}

TEST(AudioTrackReader, LossesArriveAsSilenceAndCountOneGapPerDrain) {
    struct Case {
        const char* what;
        std::int64_t jumpFrames; // the ring is re-anchored this far past its end
        std::int64_t cursorBehind;
        std::int64_t chunks, missing;
        int gaps;
    };
    for (auto c : {
             // In the first case the 469 lost chunks are delivered as silence, followed by the 2
             // real ones, 471 in all. In the second the cursor is 601 s behind; the reader skips
             // the distance instead of filling it, so one chunk arrives and a gap is counted, but
             // no missing frames.
             Case{"re-anchored 10 s ahead", 469 * 1024, 0, 471, 469 * 1024, 1},
             Case{"more than 600 s behind", 0, 28'848'000, 1, 0, 1},
         }) {
        AudioRing ring(2);
        ring.reset(1'000'000'000);
        appendOnes(ring, 1024);
        AudioTrackReader reader(ring, ring.end() - 1024 - c.cursorBehind);
        if (c.jumpFrames > 0) {
            drain(reader);
            // The new start is computed from the old end before the reset takes effect, so the
            // jump is measured from where the cursor stands.
            ring.reset(ring.end() + c.jumpFrames);
            appendOnes(ring, 2048);
        }
        const auto got = drain(reader);
        EXPECT_EQ(static_cast<std::int64_t>(got.size()), c.chunks) << c.what;
        EXPECT_EQ(reader.missingFrames(), c.missing) << c.what;
        EXPECT_EQ(reader.gaps(), c.gaps) << c.what;
        if (c.jumpFrames > 0) {
            EXPECT_EQ(got.front().first, 0.0f) << c.what << ": silence first";
            EXPECT_EQ(got.back().first, 1.0f) << c.what << ": then the real audio";
            for (std::size_t i = 1; i < got.size(); ++i)
                ASSERT_EQ(got[i].position, got[i - 1].position + 1024);
            EXPECT_TRUE(drain(reader).empty());
            EXPECT_EQ(reader.gaps(), c.gaps) << c.what << ": a drain without loss counts nothing";
        }
    }
}

TEST(AudioTrackReader, WaitsWhileTheRingEndLiesBeforeTheCursor) {
    AudioRing ring(2);
    ring.reset(10'000);
    appendOnes(ring, 2048);
    AudioTrackReader reader(ring);
    ring.reset(5000);
    // The ring ends at 11,000, short of the cursor at 12,048, and the reader waits instead of
    // moving back. After the next append the end is 13,100, past the 13,072 one chunk needs.
    appendOnes(ring, 6000);
    EXPECT_TRUE(drain(reader).empty());
    appendOnes(ring, 2100);
    const auto got = drain(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].position, 12'048);
}
