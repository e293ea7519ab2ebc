#include "VavirAzozuzOda/audio/ToneSource.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "VavirAzozuzOda/sources/TestPatternSource.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace divezuz {
namespace {

constexpr std::int64_t kNs = 1'000'000'000;

/// Frame n at `fps` of a canvas whose origin lies at `originNs` on the host clock.
SourceTime frame(std::int64_t originNs, std::int64_t n, int fps) {
    SourceTime time;
    time.origin = MediaTime(originNs, kNs);
    time.pts = time.origin + MediaTime(n, fps);
    time.fps = fps;
    time.frameIndex = n;
    return time;
}

TEST(TestPattern, FlashFramesAtWholeSeconds) {
    TestPatternSource pattern(Uuid::random(), true, false);
    for (std::int64_t n : {0, 30, 60, 90})
        EXPECT_TRUE(pattern.isFlash(frame(0, n, 30))) << n;
    for (std::int64_t n : {1, 29, 31, 45})
        EXPECT_FALSE(pattern.isFlash(frame(0, n, 30))) << n;
    // A rate of 0 or 1 counts as 1: every frame flashes.
    SourceTime noRate = frame(0, 7, 1);
    noRate.fps = 0;
    EXPECT_TRUE(pattern.isFlash(noRate));
    EXPECT_FALSE(TestPatternSource(Uuid::random(), false, false).isFlash(frame(0, 30, 30)));
}

/// The flash frame and the first sample of the beep, both counted from the engine's origin, lie
/// within one frame of each other on the host clock.
TEST(TestPattern, FlashAndBeepLineUpOnTheHostClock) {
    SourceDescriptor descriptor(Uuid::random(), "Pattern", SourceKind::testPattern);
    descriptor.avSync = true;
    SyntheticSourceFactory factory;
    auto video = std::dynamic_pointer_cast<TestPatternSource>(factory.makeVideoSource(descriptor));
    auto audio = factory.makeAudioSource(descriptor);
    ASSERT_TRUE(video);
    ASSERT_TRUE(audio);

    const std::int64_t originNs = 123'456'789'012; // an arbitrary host-clock origin
    const MediaTime origin(originNs, kNs);
    for (int fps : {25, 30, 60}) {
        // First flash frame after half a second.
        std::int64_t n = fps / 2;
        while (!video->isFlash(frame(originNs, n, fps)))
            ++n;
        double flashHost = frame(originNs, n, fps).pts.seconds();

        // Mixer blocks on the 48 kHz host-time line, starting half a second after the origin.
        std::int64_t position = std::int64_t(std::llround((double(originNs) / kNs + 0.5) * 48'000));
        std::optional<double> beepHost;
        std::vector<float> block(2 * 1024);
        for (int b = 0; b < 100 && !beepHost; ++b, position += 1024) {
            std::fill(block.begin(), block.end(), 0.0f);
            audio->render(1024, MediaTime(position, 48'000), origin, block.data());
            for (int i = 0; i < 1024; ++i)
                if (block[std::size_t(2 * i)] != 0.0f || block[std::size_t(2 * i + 1)] != 0.0f) {
                    beepHost = double(position + i) / 48'000;
                    break;
                }
        }
        ASSERT_TRUE(beepHost) << fps;
        EXPECT_LE(std::abs(*beepHost - flashHost), 1.0 / fps) << fps;
    }
}

TEST(TestPattern, BlockLabelAndNoise) {
    EXPECT_DOUBLE_EQ(TestPatternSource::blockX(1), 440);
    EXPECT_NEAR(TestPatternSource::blockX(3.999), 1759.56, 1e-9);
    EXPECT_DOUBLE_EQ(TestPatternSource::blockX(4), 0);
    EXPECT_EQ(TestPatternSource::labelText(3723.4), "01:02:03.400  #223404");
    EXPECT_EQ(TestPatternSource::labelText(0), "00:00:00.000  #000000");
    EXPECT_EQ(TestPatternSource::noiseOffset(1), std::make_pair(3823.0, 2329.0));
    EXPECT_EQ(TestPatternSource::noiseOffset(2), std::make_pair(3550.0, 562.0));
}

TEST(TestPattern, PictureShowsBarsFlashAndLabel) {
    TestPatternSource pattern(Uuid::random(), true, true);
    EXPECT_EQ(pattern.nativeSize(), (Size{1920, 1080}));
    ImageContext context("pattern-test", ImageContext::Renderer::cpu);
    auto render = [&](std::int64_t n) {
        auto image = pattern.image(frame(0, n, 30));
        EXPECT_TRUE(image);
        return context.createBitmap(*image, Rect(0, 0, 1920, 1080)).value_or(Bitmap());
    };
    Bitmap flash = render(30);
    ASSERT_EQ(flash.width, 1920);
    EXPECT_EQ(flash.pixel(960, 540)[0], 255);
    Bitmap normal = render(45);
    ASSERT_EQ(normal.width, 1920);
    // Stress noise lies over the bars: the first bar is grey-ish (0.75), not far off.
    const std::uint8_t* bar = normal.pixel(100, 100);
    EXPECT_NEAR(bar[0], 191, 70);
    EXPECT_EQ(render(45), normal) << "the same time gives the same picture";
    EXPECT_NE(render(46), normal);
}

} // namespace
} // namespace divezuz
