/*
 * Exercises the small building blocks that pass audio settings and samples around: a record
 * handoff that keeps the newest write, single-value cells, a one-shot request flag, decibel
 * helpers and a two-channel buffer. One test runs a real writer thread against the reader; the
 * rest are single-threaded checks of exact results and limits.
 */
#include "VavirAzozuzOda/audio/DSP.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/RTParameters.h"
#include "VavirAzozuzOda/audio/StereoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace divezuz;

namespace {
struct Record {
    int a = 0;
    double b = 0;
    bool operator==(const Record&) const = default;
};
} // namespace

TEST(RTParameters, TakeReturnsOnlyTheNewestUnreadRecord) {
    RTParameters<Record> params({1, 1.5});
    EXPECT_FALSE(params.take()) << "a fresh buffer holds nothing new";
    params.write({2, 2.5});
    EXPECT_EQ(params.take(), (Record{2, 2.5}));
    EXPECT_FALSE(params.take());
    // Writes without a take between them replace one another, so 3 and 4 are lost and 5 is handed
    // over once.
    params.write({3, 0});
    params.write({4, 0});
    params.write({5, 0});
    EXPECT_EQ(params.take(), (Record{5, 0}));
    EXPECT_FALSE(params.take());
}

TEST(RTParameters, ReaderNeverSeesATornRecord) {
    // The halves always cancel, so a record mixing two writes would break x == -y.
    struct Pair {
        std::int64_t x, y;
    };
    RTParameters<Pair> params({0, 0});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int64_t i = 1; i <= 200'000; ++i)
            params.write({i, -i});
        done = true;
    });
    std::int64_t last = 0;
    while (!done.load()) {
        if (auto p = params.take()) {
            ASSERT_EQ(p->x, -p->y);
            ASSERT_GE(p->x, last) << "records arrive in write order";
            last = p->x;
        }
    }
    writer.join();
    // The loop can end with the final record still unread, so it is fetched after the join; if it
    // was already taken, last keeps its value.
    if (auto p = params.take()) last = p->x;
    EXPECT_EQ(last, 200'000);
}

TEST(RTCells, HoldWholeValuesAndRequestsAreTakenOnce) {
    RTInt i(-7);
    RTFloat f(0.25f);
    // 1e300 is beyond float range, so a cell that narrowed it would return infinity.
    RTDouble d(1e300);
    EXPECT_EQ(i.value(), -7);
    EXPECT_EQ(f.value(), 0.25f);
    EXPECT_EQ(d.value(), 1e300);
    f.setValue(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(f.value(), -std::numeric_limits<float>::infinity());

    RTRequest request;
    EXPECT_FALSE(request.take());
    request.request();
    // Two requests before a take merge into one.
    request.request();
    EXPECT_TRUE(request.take());
    EXPECT_FALSE(request.take());
}

TEST(DSP, DecibelHelpersAtTheirLimits) {
    EXPECT_EQ(DSP::dbToGain(-144), 0);
    EXPECT_GT(DSP::dbToGain(-143.9f), 0);
    EXPECT_NEAR(DSP::dbToGain(-6), 0.5011872f, 1e-6);
    // The floors differ: gain falls to exactly 0 at -144 dB, while zero gain reads back as -180
    // dB, the level of 1e-9.
    EXPECT_EQ(DSP::gainToDB(0), -180);
    EXPECT_EQ(DSP::gainToDB(1e-9f), -180);
    EXPECT_NEAR(DSP::gainToDB(0.5f), -6.0206f, 1e-4);
    EXPECT_EQ(DSP::coefficient(0, 48'000), 0);
    EXPECT_EQ(DSP::coefficient(-5, 48'000), 0);
    // 10 ms at 48,000 Hz is 480 samples, giving exp(-1/480), about 0.998; times of zero or less
    // give 0.
    EXPECT_FLOAT_EQ(DSP::coefficient(10, 48'000), std::exp(-1.0f / 480.0f));
}

TEST(StereoBuffer, ChannelsInterleavingAndOverlapSafeCopy) {
    auto a = StereoBuffer::allocate(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a.left[i] + a.right[i], 0) << "allocation is zeroed";
    EXPECT_EQ(a.channel(0), a.left);
    EXPECT_EQ(a.channel(1), a.right);
    EXPECT_EQ(a.channel(7), a.right);

    const float interleaved[8] = {1, -1, 2, -2, 3, -3, 4, -4};
    a.deinterleave(interleaved, 4);
    EXPECT_EQ(a.left[3], 4);
    EXPECT_EQ(a.right[2], -3);
    float back[8] = {};
    a.interleave(back, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], interleaved[i]);
    a.interleave(back, 0);

    // Shifting by one within the same memory must not smear.
    StereoBuffer shifted{a.left + 1, a.right + 1, 7};
    // Source frames 0 to 3 land on frames 1 to 4 of the same memory; a plain forward copy would
    // spread the first sample and leave 1 in left[4].
    shifted.copy(a, 4);
    EXPECT_EQ(a.left[1], 1);
    EXPECT_EQ(a.left[4], 4);
    a.copy(a, 4);
    EXPECT_EQ(a.left[4], 4);

    a.clear(8);
    EXPECT_EQ(a.left[4], 0);
    // The shifted view points into this memory, so it must not be used after this call.
    a.deallocate();
    EXPECT_EQ(a.left, nullptr);
}
