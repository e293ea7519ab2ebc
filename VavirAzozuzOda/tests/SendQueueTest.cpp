/*
 * Feeds hand-built packets to a `SendQueue` and checks what it admits, how it charges and trims
 * them, and which counters move. Packets go in through `admit`, which also trims once a limit is
 * passed, and leave through `popFront`. `alignToNewestKeyframe` and `reset` discard without
 * waiting for a limit. Two of the tests share `streamThrough`, which plays ten simulated seconds
 * of interleaved sound and video against a link that drains the queue. The last test checks the
 * retry delays of `BackoffPolicy` and needs no queue.
 */
#include "VavirAzozuzOda/output/SendQueue.h"
#include "VavirAzozuzOda/output/BackoffPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace divezuz;

namespace {
using Packet = SendQueue::Packet;

// The presentation time is `ms` in a 1/1000 s timescale. With the default 100 bytes a packet is
// charged 120, the figure that byte totals further down rely on.
Packet video(int ms, bool key, std::size_t bytes = 100) {
    return std::make_shared<const EncodedPacket>(TrackID::video("E1"), MediaTime::make(ms, 1000),
                                                 std::nullopt, MediaTime::make(0, 1000), key, Bytes(bytes),
                                                 VideoFormat{VideoCodec::h264, 640, 360, 30, 1000, {}});
}

// Sound is flagged as a key frame too, so `isKeyframe` alone doesn't identify a video key frame;
// check `isVideo()` with it. The default 10 bytes are charged as 30.
Packet audio(int ms, std::size_t bytes = 10) {
    return std::make_shared<const EncodedPacket>(TrackID::audio("A1"), MediaTime::make(ms, 1000),
                                                 std::nullopt, MediaTime::make(0, 1000), true, Bytes(bytes),
                                                 std::nullopt, AudioFormat{48000, 2, 160});
}

const SendQueue::Limits startLimits{1.5, 4'000'000};

// `items()` can still hold packets already popped at its front, so only the last `count()` entries
// are live. The result is a copy and stays valid when the queue changes.
std::vector<Packet> live(const SendQueue& q) {
    return {q.items().end() - static_cast<std::ptrdiff_t>(q.count()), q.items().end()};
}
} // namespace

TEST(SendQueue, WaitsForAKeyFrameButAlwaysTakesAudio) {
    SendQueue q(startLimits);
    EXPECT_TRUE(q.awaitingKeyframe());
    EXPECT_EQ(q.admit(video(0, false)), SendQueue::Admission::droppedAwaitingKeyframe);
    // A delta frame refused while waiting counts as dropped video although it never entered the
    // queue.
    EXPECT_EQ(q.counters().droppedVideo, 1);
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.admit(audio(0)), SendQueue::Admission::queued);
    EXPECT_EQ(q.admit(video(33, true)), SendQueue::Admission::queued);
    EXPECT_FALSE(q.awaitingKeyframe());
    EXPECT_EQ(q.admit(video(66, false)), SendQueue::Admission::queued);
    EXPECT_EQ(q.count(), 3u);
}

TEST(SendQueue, ChargesDataPlusTwentyBytes) {
    SendQueue q(startLimits);
    q.admit(video(0, true, 1000));
    EXPECT_EQ(q.queuedBytes(), 1020);
    EXPECT_EQ(q.peekFront()->data.size(), 1000u);
    EXPECT_EQ(q.popFront()->data.size(), 1000u);
    EXPECT_EQ(q.queuedBytes(), 0);
    // Popping or peeking an empty queue gives null, which `streamThrough` uses to end its draining
    // loop.
    EXPECT_EQ(q.popFront(), nullptr);
    EXPECT_EQ(q.peekFront(), nullptr);
}

TEST(SendQueue, ExactlyAtTheLimitsDoesNotTrim) {
    SendQueue q(startLimits);
    q.admit(video(0, true, 2'000'000 - 20));
    // Each packet is charged 1,999,980 + 20 = 2,000,000 bytes, so the pair meets both limits
    // exactly: 4,000,000 bytes and 1.5 s. Trimming needs a limit to be exceeded, not reached.
    q.admit(video(1500, false, 2'000'000 - 20));
    EXPECT_EQ(q.queuedBytes(), 4'000'000);
    EXPECT_DOUBLE_EQ(q.queuedDuration(), 1.5);
    EXPECT_EQ(q.counters().dropEvents, 0);
    EXPECT_EQ(q.count(), 2u);

    SendQueue bigger(startLimits);
    bigger.admit(video(0, true, 2'000'000 - 20));
    // One byte more than above gives 4,000,001, enough for a trim; below, 1501 ms does the same
    // for the span.
    bigger.admit(video(10, true, 2'000'000 - 19));
    EXPECT_EQ(bigger.counters().dropEvents, 1);
    SendQueue longer(startLimits);
    longer.admit(video(0, true));
    longer.admit(video(1501, true));
    EXPECT_EQ(longer.counters().dropEvents, 1);
}

TEST(SendQueue, OverTheSpanDropsVideoToTheNewestKeyFrameThenAllVideo) {
    // F1 (key) a F2 a F3 (key) a F4, then a late audio packet makes the span 1.6 s.
    SendQueue q(startLimits);
    auto f1 = video(0, true), f2 = video(100, false), f3 = video(200, true), f4 = video(300, false);
    auto a1 = audio(50), a2 = audio(150), a3 = audio(250);
    for (const auto& p : {f1, a1, f2, a2, f3, a3, f4})
        q.admit(p);
    EXPECT_EQ(q.counters().dropEvents, 0);
    q.admit(audio(1600));
    // Step 3 drops F1 and F2; the span (50…1600) still exceeds 1.5 s, so F3 and F4 go too.
    EXPECT_EQ(q.counters().droppedVideo, 4);
    // The four audio packets left still span 1.55 s, yet none is dropped: passing the span limit
    // costs only video here. Both video steps together count as one drop event.
    EXPECT_EQ(q.counters().droppedAudio, 0);
    EXPECT_EQ(q.counters().dropEvents, 1);
    EXPECT_TRUE(q.awaitingKeyframe());
    EXPECT_EQ(q.count(), 4u);
    for (const auto& p : live(q))
        EXPECT_FALSE(p->isVideo());

    // When dropping back to the key frame is enough, the key frame and everything after stay.
    SendQueue r(startLimits);
    for (const auto& p : {video(0, true), video(100, false), audio(150), video(200, true), audio(210)})
        r.admit(p);
    // The span becomes 1.6 s. Dropping the frames at 0 and 100 ms leaves 150…1600 ms, or 1.45 s,
    // so the second step isn't needed and the new delta frame still has its key frame at 200 ms.
    r.admit(video(1600, false));
    EXPECT_EQ(r.counters().droppedVideo, 2);
    EXPECT_FALSE(r.awaitingKeyframe());
    ASSERT_EQ(r.count(), 4u);
    EXPECT_EQ(r.peekFront()->pts, MediaTime::make(150, 1000)); // audio is kept by these steps
    EXPECT_EQ(r.queuedBytes(), 2 * 30 + 2 * 120);
}

// Each packet is charged 500 bytes against a limit of 1000. The third makes 1500, so the oldest
// goes, and trimming ends at exactly 1000.
TEST(SendQueue, OldestFirstTrimmingDropsAudioOverTheSize) {
    SendQueue q({1.5, 1000});
    q.admit(audio(0, 480));
    q.admit(audio(20, 480));
    q.admit(audio(40, 480)); // 1500 accounted bytes
    EXPECT_EQ(q.counters().droppedAudio, 1);
    EXPECT_EQ(q.count(), 2u);
    EXPECT_EQ(q.queuedBytes(), 1000);
    EXPECT_EQ(q.peekFront()->pts, MediaTime::make(20, 1000));
}

// The span is the latest time minus the earliest, 5000 − 1000 ms, whatever the order of arrival;
// last minus first would be negative. The 10 s limit keeps trimming out of the way.
TEST(SendQueue, SpanIsMeasuredOverAllLivePackets) {
    SendQueue q({10, 4'000'000});
    q.admit(audio(5000));
    q.admit(audio(1000)); // arrives late with an early time
    EXPECT_DOUBLE_EQ(q.queuedDuration(), 4.0);
}

namespace {
/// Ten seconds of a 30 fps stream with a key frame every 2 s and its sound, video reaching the queue `lagMs`
/// after its own sound, as it does behind an encoder's backlog. Every `link.arrivals` arrivals the link
/// takes one packet, or all the queue holds when it is idle. `afterAdmit` sees the queue after each arrival.
struct Link {
    // Used as a divisor in `streamThrough`, so it must not be zero.
    int arrivals;
    bool idle;
};
SendQueue streamThrough(
    int lagMs, Link link, const std::function<void(const SendQueue&)>& afterAdmit = [](const SendQueue&) {}) {
    SendQueue q(startLimits);
    int nextVideo = 0, nextAudio = 0, arrivals = 0;
    for (int now = 0; now < 10'000; ++now) {
        auto arrive = [&](Packet p) {
            q.admit(std::move(p));
            // Runs before the link takes anything, so the callback sees the queue exactly as
            // `admit` and its trimming left it.
            afterAdmit(q);
            ++arrivals;
            if (arrivals % link.arrivals != 0) return;
            if (link.idle)
                while (q.popFront()) {
                }
            else
                q.popFront();
        };
        // Both loops compare in thirds of a millisecond to stay in integers. Sound packet 1 is due
        // at 64/3 ms, so it arrives at tick 22 with time 21.
        for (; nextAudio * 64 <= now * 3; ++nextAudio) // 1024 samples at 48 kHz
            arrive(audio(nextAudio * 64 / 3));
        // Until `now` reaches `lagMs` the right side is negative and no video arrives. Frame 60,
        // at 2000 ms, is the second key frame.
        for (; nextVideo * 100 <= (now - lagMs) * 3; ++nextVideo)
            arrive(video(nextVideo * 100 / 3, nextVideo % 60 == 0));
    }
    return q;
}
} // namespace

// The link empties the queue at every fourth arrival, so at most four packets wait. With a lag of
// 2400 ms, sound and video in that handful can lie further apart than the 1.5 s limit; the test
// expects this not to be taken for a backlog.
TEST(SendQueue, AnIdleLinkDropsNothingWhateverTheVideosLag) {
    for (int lagMs : {0, 1800, 2400, 3000}) {
        SCOPED_TRACE(lagMs);
        const SendQueue q = streamThrough(lagMs, {4, true});
        EXPECT_EQ(q.counters().droppedVideo, 0);
        EXPECT_EQ(q.counters().droppedAudio, 0);
        EXPECT_EQ(q.counters().dropEvents, 0);
    }
}

TEST(SendQueue, ASlowLinkStillTrimsBackToAKeyFrame) {
    for (int lagMs : {0, 2400}) {
        SCOPED_TRACE(lagMs);
        int trims = 0;
        // Half of what is encoded gets through; each trim leaves video that starts on a key frame.
        const SendQueue q = streamThrough(lagMs, {2, false}, [&](const SendQueue& after) {
            // Only the state right after a new drop event is checked. Later the link may have
            // taken the key frame, leaving delta frames at the front quite properly.
            if (after.counters().dropEvents == trims) return;
            trims = after.counters().dropEvents;
            const auto kept = live(after);
            auto video = std::find_if(kept.begin(), kept.end(), [](const Packet& p) { return p->isVideo(); });
            if (video != kept.end())
                EXPECT_TRUE((*video)->isKeyframe);
            else
                EXPECT_TRUE(after.awaitingKeyframe());
        });
        EXPECT_GT(trims, 0);
        EXPECT_GT(q.counters().droppedVideo, 0);
    }
}

// The delta frame at 33 ms can't be decoded without the key frame already sent, so nothing left
// could start a stream. The audio goes as well, but uncounted.
TEST(SendQueue, AlignWithoutAKeyFrameEmptiesTheQueue) {
    SendQueue q(startLimits);
    q.admit(video(0, true));
    q.admit(audio(10));
    q.admit(video(33, false));
    q.popFront(); // the key frame went out
    ASSERT_FALSE(q.alignToNewestKeyframe());
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.queuedBytes(), 0);
    EXPECT_EQ(q.counters().droppedVideo, 1); // only the video is counted
    EXPECT_TRUE(q.awaitingKeyframe());
}

// Audio is kept by time, not by position: the packet at 1000 ms was queued before the key frame
// and stays, while the one at 999 ms goes without being counted as dropped.
TEST(SendQueue, AlignKeepsAudioFromTheKeyFramesTimeOn) {
    SendQueue q(startLimits);
    q.admit(video(0, true));
    q.admit(audio(999));
    q.admit(audio(1000));
    q.admit(video(1000, true));
    q.admit(audio(1010));
    ASSERT_TRUE(q.alignToNewestKeyframe());
    auto kept = live(q);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]->pts, MediaTime::make(1000, 1000));
    EXPECT_FALSE(kept[0]->isVideo());
    EXPECT_TRUE(kept[1]->isKeyframe && kept[1]->isVideo());
    EXPECT_EQ(q.counters().droppedVideo, 1);
    EXPECT_EQ(q.counters().droppedAudio, 0);
    EXPECT_EQ(q.queuedBytes(), 30 + 120 + 30);
}

TEST(SendQueue, CompactionKeepsTheLivePacketsInOrder) {
    // Limits far above what 400 small packets reach, so that only popping removes any.
    SendQueue q({1000, 1'000'000'000});
    q.admit(video(0, true));
    for (int i = 1; i < 400; ++i)
        q.admit(video(i, false));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(q.popFront()->pts, MediaTime::make(i, 1000));
    EXPECT_LT(q.items().size(), 400u); // compacted at head 257
    EXPECT_EQ(q.count(), 100u);
    for (int i = 300; i < 400; ++i)
        ASSERT_EQ(q.popFront()->pts, MediaTime::make(i, 1000));
}

TEST(SendQueue, ResetKeepsCountersAndWaitsAgain) {
    SendQueue q(startLimits);
    q.admit(video(0, false));
    q.admit(video(10, true));
    q.reset();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_TRUE(q.awaitingKeyframe());
    // The one drop is the delta frame refused at the start; the key frame that `reset` discards
    // isn't counted.
    EXPECT_EQ(q.counters().droppedVideo, 1);
}

// Attempts count from 1, with 0 treated as the first, and those past the schedule repeat its last
// entry. A random value of 0.5 gives the plain delay and 0 gives 20 % less: attempt 3 is 2 × 0.8 =
// 1.6 s. Attempt 7 therefore lies between 24 and 36 s.
TEST(BackoffPolicy, DelaysFollowTheScheduleWithinTheJitter) {
    const BackoffPolicy p{{0.5, 1, 2, 4, 8, 15, 30}, 0.2, 60};
    EXPECT_DOUBLE_EQ(p.delay(0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(p.delay(1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(p.delay(3, 0), 1.6);
    EXPECT_DOUBLE_EQ(p.delay(100, 0.5), 30);
    for (double r : {0.0, 0.25, 0.999999}) {
        EXPECT_GE(p.delay(1, r), 0.4);
        EXPECT_LT(p.delay(1, r), 0.6);
        EXPECT_GE(p.delay(7, r), 24);
        EXPECT_LT(p.delay(7, r), 36);
    }
    EXPECT_EQ(BackoffPolicy({}, 0.2, 60).delay(1, 0.5), 0);
}
