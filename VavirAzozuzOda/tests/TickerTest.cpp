/*
 * Checks the ticker's arithmetic on plain numbers, then checks that drawn frames obey it. The
 * scrolling test turns seconds into a frame time, asks the source for its image and draws it with
 * the CPU renderer. It then compares each later frame with the first one, moved sideways by speed
 * times time.
 */
#include "VavirAzozuzOda/sources/TextSource.h"
#include "VavirAzozuzOda/sources/TickerMath.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace divezuz {
namespace {

TEST(TickerMath, PhaseAndCopyOrigins) {
    EXPECT_EQ(TickerMath::phase(1, 240, 0), 0);
    EXPECT_EQ(TickerMath::phase(std::nan(""), 240, 100), 0);
    EXPECT_DOUBLE_EQ(TickerMath::phase(1, 240, 1000), 240);
    // One second at -240 gives -240, which wraps into the 1000-wide period as 760, so the phase
    // stays non-negative when the text runs backwards.
    EXPECT_DOUBLE_EQ(TickerMath::phase(-1, 240, 1000), 760);
    // A period of 0 cannot be stepped through, so it yields a single copy at the origin.
    EXPECT_EQ(TickerMath::copyOrigins(0, 0, 100, 50), std::vector<double>{0});
    // Copies would start at -10, 90, 190 and 290. The first ends at -5 and the last starts past
    // 250, so neither is listed.
    EXPECT_EQ(TickerMath::copyOrigins(10, 100, 5, 250), (std::vector<double>{90, 190}));
    EXPECT_EQ(TickerMath::copyOrigins(0, 1320, 1000, 3200), (std::vector<double>{0, 1320, 2640}));
    EXPECT_EQ(TickerMath::copyOrigins(900, 1320, 1000, 3200), (std::vector<double>{-900, 420, 1740, 3060}));
}

SourceTime at(double seconds) {
    SourceTime time;
    time.origin = MediaTime(0, 1'000'000'000);
    time.pts = MediaTime(std::int64_t(seconds * 1e9), 1'000'000'000);
    return time;
}

TEST(Ticker, ScrollsAtItsSpeedOnTheFrameClock) {
    TextStyle style("Breaking news", 40, "#FFFFFF");
    style.padding = 0;
    style.ticker = TickerSettings{true, 120, 400, 100};
    TextSource source(Uuid::random(), style, 1, {});
    ASSERT_EQ(source.nativeSize().width, 400);
    ImageContext context("ticker-test", ImageContext::Renderer::cpu);
    int height = int(source.nativeSize().height);
    auto frame = [&](double seconds) {
        auto image = source.image(at(seconds));
        EXPECT_TRUE(image);
        auto bitmap = context.createBitmap(*image, Rect(0, 0, 400, height));
        EXPECT_TRUE(bitmap);
        return bitmap.value_or(Bitmap(400, height));
    };
    Bitmap start = frame(0);
    EXPECT_EQ(frame(0), start) << "the picture is a pure function of the frame time";
    // 120 points per second at scale 1: after t seconds the picture has moved 120·t pixels left.
    for (double t : {0.25, 1.0, 1.5}) {
        Bitmap later = frame(t);
        int shift = int(std::lround(120 * t));
        int ink = 0, mismatched = 0;
        // Column x of the later frame must equal column x + shift of the first, for example 30 at
        // t = 0.25. The last shift columns have no counterpart in the first frame and are left
        // out.
        for (int x = 0; x + shift < 400; ++x)
            for (int y = 0; y < height; ++y) {
                int a = later.pixel(x, y)[3], b = start.pixel(x + shift, y)[3];
                // Counting opaque pixels keeps two empty frames from passing as a match.
                ink += b > 128;
                mismatched += std::abs(a - b) > 8;
            }
        EXPECT_GT(ink, 100) << t;
        EXPECT_EQ(mismatched, 0) << t;
    }
}

TEST(Ticker, WindowHasAMinimumAndNegativeGapCountsAsNone) {
    TextStyle style("news", 20, "#FFFFFF");
    style.ticker = TickerSettings{true, 0, 5, -50};
    TextSource source(Uuid::random(), style, 2, {});
    EXPECT_EQ(source.nativeSize().width, 16);
}

} // namespace
} // namespace divezuz
