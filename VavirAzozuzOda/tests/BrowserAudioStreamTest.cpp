#include "VavirAzozuzOda/browser/BrowserAudioStream.h"
#include "VavirAzozuzOda/audio/AudioClock.h"

#include <gtest/gtest.h>

#include <random>

namespace divezuz {
namespace {

constexpr int kFrames = 2048;
constexpr double kAllowance = 0.06;

/// One stream on a slot of its own, fed batches by index and arrival.
class BrowserAudioStreamTest : public ::testing::Test {
public:
    BrowserAudioStream& make(double rate) {
        stream = std::make_unique<BrowserAudioStream>(
            "tok.1", rate, slot, rate == 48000 ? nullptr : StreamResampler::make(16384, int(rate)),
            kAllowance, zeros.data());
        return *stream;
    }
    BrowserAudioStream::Outcome feed(std::int64_t index, double arrival) {
        return stream->schedule(index, kFrames, arrival, samples.data());
    }
    /// When batch `k` (of a stream that started at index 0) arrives exactly on time.
    static double onTime(double first, int k, double rate = 48000) {
        return first + (k + 1) * kFrames / rate;
    }
    std::pair<std::int64_t, std::int64_t> held() const { return slot.pcm->ring().range(); }

    BrowserAudioSlot slot;
    std::vector<float> zeros = std::vector<float>(8192, 0.0f);
    std::vector<float> samples = std::vector<float>(2 * kFrames, 0.25f);
    std::unique_ptr<BrowserAudioStream> stream;
};

TEST_F(BrowserAudioStreamTest, TheFirstBatchEndsOneAllowanceAfterItArrived) {
    make(48000);
    const double arrival = 100;
    auto outcome = feed(0, arrival);
    EXPECT_TRUE(outcome.reset);
    EXPECT_EQ(outcome.segments, 1);
    EXPECT_EQ(outcome.pushedFrames, kFrames);
    const double e = kFrames / 48000.0;
    EXPECT_DOUBLE_EQ(stream->offset(), arrival - e + kAllowance);
    EXPECT_EQ(held().first, AudioClock::position(arrival - e + kAllowance));
    EXPECT_EQ(held().second - held().first, kFrames);
    EXPECT_NEAR(outcome.leadMs, 60, 1e-9);
}

TEST_F(BrowserAudioStreamTest, SkippedSilenceIsFilledAndTheSegmentGoesOn) {
    make(48000);
    feed(0, onTime(100, 0));
    feed(kFrames, onTime(100, 1));
    // Four silent batches (8192 frames, 0.17 s) left out; the next one arrives on time.
    auto outcome = feed(6 * kFrames, onTime(100, 6));
    EXPECT_FALSE(outcome.reset);
    EXPECT_EQ(outcome.gapFills, 1);
    EXPECT_EQ(outcome.pushedFrames, 8192 + kFrames);
    EXPECT_EQ(held().second - held().first, 7 * kFrames) << "one run, no discontinuity";
    EXPECT_EQ(stream->segmentOut(), 7 * kFrames);
}

TEST_F(BrowserAudioStreamTest, JumpsAndLatenessStartNewSegments) {
    struct Case {
        std::string name;
        /// Feeds the batches before the one judged; returns the judged batch's index and arrival.
        std::function<std::pair<std::int64_t, double>(BrowserAudioStreamTest&)> before;
        bool reset;
        int reanchors;
        bool late;
    };
    const std::vector<Case> cases = {
        {"a second's jump on time: soft",
         [](BrowserAudioStreamTest& t) {
             t.feed(0, onTime(100, 0));
             return std::pair{std::int64_t(kFrames + 48000), onTime(100, 1) + 1.0};
         },
         true, 0, false},
        {"a jump backwards, arriving off the anchor: hard",
         [](BrowserAudioStreamTest& t) {
             t.feed(0, onTime(100, 0));
             t.feed(kFrames, onTime(100, 1));
             return std::pair{std::int64_t(0), onTime(100, 2) + 0.05};
         },
         true, 1, false},
        {"stalled 0.4 s, back 0.12 s late: at once",
         [](BrowserAudioStreamTest& t) {
             // Batches 1…7 come in a burst right after the first, so the stall ends only 0.12 s late.
             t.feed(0, 100);
             for (int k = 1; k <= 7; ++k)
                 t.feed(k * kFrames, 100 + 0.0613 * k / 7);
             return std::pair{std::int64_t(8 * kFrames), 100.0613 + 0.4};
         },
         true, 1, false},
        {"stalled 0.4 s, back 0.08 s late: kept",
         [](BrowserAudioStreamTest& t) {
             t.feed(0, 100);
             for (int k = 1; k <= 7; ++k)
                 t.feed(k * kFrames, 100 + 0.0213 * k / 7);
             return std::pair{std::int64_t(8 * kFrames), 100.0213 + 0.4};
         },
         false, 0, false},
        {"0.2 s late: counted, not yet moved",
         [](BrowserAudioStreamTest& t) {
             t.feed(0, onTime(100, 0));
             return std::pair{std::int64_t(kFrames), onTime(100, 1) + 0.2};
         },
         false, 0, true},
    };
    for (const auto& c : cases) {
        make(48000);
        auto [index, arrival] = c.before(*this);
        const auto outcome = feed(index, arrival);
        EXPECT_EQ(outcome.reset, c.reset) << c.name;
        EXPECT_EQ(outcome.reanchors, c.reanchors) << c.name;
        EXPECT_EQ(outcome.segments, c.reset ? 1 : 0) << c.name;
        EXPECT_EQ(outcome.late, c.late) << c.name;
        if (c.reset) {
            EXPECT_EQ(stream->segmentIndex(), index) << c.name;
        }
    }
}

TEST_F(BrowserAudioStreamTest, LastingLatenessMovesTheAnchorAfterAThirdOfASecond) {
    make(48000);
    for (int k = 0; k < 20; ++k)
        feed(k * kFrames, onTime(100, k));
    int late = 0, reanchors = 0, firstReanchor = -1;
    for (int k = 20; k < 40; ++k) {
        const auto outcome = feed(k * kFrames, onTime(100, k) + 0.2);
        late += outcome.late ? 1 : 0;
        reanchors += outcome.reanchors;
        if (outcome.reanchors && firstReanchor < 0) firstReanchor = k;
    }
    EXPECT_EQ(reanchors, 1);
    // Late from batch 20 on; 0.3 s later (8 batches of 42.7 ms) the anchor moves, and that batch
    // still counts as late.
    EXPECT_EQ(firstReanchor, 28);
    EXPECT_EQ(late, 9);
    EXPECT_FALSE(stream->late()) << "on time again after the move";
}

TEST_F(BrowserAudioStreamTest, JitterMovesTheOffsetOnlySlowly) {
    make(48000);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.020, 0.020);
    double minimum = 1e9, previous = 0;
    for (int k = 0; k < 1500; ++k) {
        const double arrival = onTime(100, k) + jitter(random);
        const auto outcome = feed(k * kFrames, arrival);
        ASSERT_FALSE(outcome.reset && k > 0) << "batch " << k;
        ASSERT_FALSE(outcome.late);
        if (k > 0) {
            ASSERT_LE(std::fabs(stream->offset() - previous), 0.0005 + 1e-12) << "batch " << k;
        }
        previous = stream->offset();
        if (k >= 1500 - 234) minimum = std::min(minimum, arrival - (k + 1) * kFrames / 48000.0);
    }
    EXPECT_NEAR(stream->offset(), kAllowance + minimum, 0.002)
        << "towards the earliest arrival of the last 10 s";
}

TEST_F(BrowserAudioStreamTest, A44100HzStreamIsResampled) {
    make(44100);
    const double ratio = 48000.0 / 44100;
    std::int64_t total = 0;
    for (int k = 0; k < 20; ++k) {
        const auto outcome = feed(k * kFrames, onTime(100, k, 44100));
        EXPECT_FALSE(outcome.reset && k > 0);
        total += outcome.pushedFrames;
        // The converter works in blocks of its own: a batch of 2048 yields about 2229 frames, some
        // more, some less, and the sum never drifts from the rate.
        if (k > 0) {
            EXPECT_NEAR(double(outcome.pushedFrames), kFrames * ratio, 500) << "batch " << k;
        }
        EXPECT_NEAR(double(total), (k + 1) * kFrames * ratio, 1000) << "after batch " << k;
        EXPECT_EQ(stream->segmentOut(), total) << "the segment advances by what the converter yields";
    }
    EXPECT_EQ(held().second - held().first, total) << "one run";
}

/// The mixer's side of a slot: plays each 1024-frame block when the host clock reaches its time plus
/// the mixer's latency, and counts the frames of the stream's sound it heard.
struct Mix {
    PCMRingSource& pcm;
    std::int64_t next;
    std::int64_t heard = 0;
    void until(double now) {
        std::vector<float> block(2 * 1024);
        while (double(next) / 48000 + 0.1 <= now) {
            std::fill(block.begin(), block.end(), 0.0f);
            pcm.render(1024, AudioClock::time(next), MediaTime(), block.data());
            for (int i = 0; i < 1024; ++i)
                heard += block[2 * std::size_t(i)] > 0.2f ? 1 : 0;
            next += 1024;
        }
    }
};

TEST_F(BrowserAudioStreamTest, AStallPastTheAllowanceWidensItAndLosesNoSample) {
    make(48000);
    Mix mix{*slot.pcm, AudioClock::position(99.5)};
    // The main thread stalls twice for a quarter of a second: the batches due meanwhile all arrive
    // when it ends, later than the allowance and the mixer's latency cover.
    const auto arrival = [](int k) {
        const double t = onTime(100, k);
        for (double stall : {103.0, 106.0})
            if (t >= stall && t < stall + 0.25) return stall + 0.25;
        return t;
    };
    int widened = 0;
    double grown = 0;
    constexpr int kStalled = 235, kQuiet = 1400;
    for (int k = 0; k < kStalled + kQuiet; ++k) {
        mix.until(arrival(k));
        widened += feed(k * kFrames, arrival(k)).widened ? 1 : 0;
        if (k == kStalled - 1) grown = stream->allowance();
    }
    mix.until(onTime(100, kStalled + kQuiet) + 1);
    EXPECT_EQ(slot.pcm->lateFrames(), 0);
    const double fed = double(kStalled + kQuiet) * kFrames;
    EXPECT_NEAR(double(mix.heard), fed, 0.002 * fed) << "every sample played";
    EXPECT_EQ(widened, 1) << "the second stall fits the allowance the first one asked for";
    EXPECT_GT(grown, kAllowance + 0.1);
    EXPECT_LT(grown, kAllowance + 0.25);
    // Quiet again, the headroom is given back slowly, and the sound followed it without a break.
    const double quiet = onTime(100, kStalled + kQuiet - 1) - onTime(100, kStalled - 1);
    EXPECT_NEAR(stream->allowance(), grown - quiet * BrowserAudioStream::kShrinkPerSecond, 1e-6);
}

} // namespace
} // namespace divezuz
