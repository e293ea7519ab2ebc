/*
 * Draws layers made by placeItem and checks single pixels: where the item lands, how corners,
 * opacity and rotation shape it, and that nothing leaves the canvas. A layout gives the box as
 * fractions of the canvas; placeItem turns it and the source image into an image recipe, or into
 * nothing if no part would be visible. The recipe is drawn on the CPU and, in one test, on the GPU
 * as well for comparison.
 */
#include "VavirAzozuzOda/compositor/ItemCompositing.h"
#include "platform/image/GPUTextures.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageRecipe.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace divezuz {
namespace {

class PlaceItem : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory outlasts the suite and stays valid for as long as the driver
        // may use it. The variable is set before the first test of the suite, since Mesa reads it
        // when it opens its cache.
        static testing::TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    }

    // The CPU reference renderer keeps these checks independent of a device; the GPU is held to it
    // in the image layer's own tests and once more below.
    Bitmap draw(const Image& image, const Rect& bounds) { return *reference.createBitmap(image, bounds); }

    // Points into the bitmap, so the bitmap must outlive the pointer.
    static const std::uint8_t* px(const Bitmap& b, int x, int yFromTop) { return b.pixel(x, yFromTop); }

    ImageContext reference{"test.reference", ImageContext::Renderer::cpu};
};

Image white(double w, double h) {
    return Image::constant(Color::white()).croppedTo(Rect(0, 0, w, h));
}

ItemLayout layoutAt(double x, double y, double w, double h) {
    ItemLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.fit = BoundsType::stretch;
    return l;
}

TEST_F(PlaceItem, NothingWhenTheClipIsEmpty) {
    // The box starts at 1.1 canvas widths, past the right edge. The next one ends at -0.6 + 0.5 =
    // -0.1, above the canvas, and the third has no width. The last starts at 0.9 and keeps a strip
    // 40 pixels wide.
    EXPECT_FALSE(placeItem(white(100, 100), layoutAt(1.1, 0, 0.5, 0.5), {100, 100}, {400, 300}));
    EXPECT_FALSE(placeItem(white(100, 100), layoutAt(0, -0.6, 0.5, 0.5), {100, 100}, {400, 300}));
    EXPECT_FALSE(placeItem(white(100, 100), layoutAt(0.2, 0.2, 0, 0.5), {100, 100}, {400, 300}));
    EXPECT_TRUE(placeItem(white(100, 100), layoutAt(0.9, 0, 0.5, 0.5), {100, 100}, {400, 300}));
}

TEST_F(PlaceItem, HalfCornerRadiusMakesSemicircleEnds) {
    ItemLayout l = layoutAt(0, 0, 1, 1);
    l.cornerRadius = 0.5; // of the 300-pixel short side: a radius of 150
    auto layer = placeItem(white(400, 300), l, {400, 300}, {400, 300});
    ASSERT_TRUE(layer);
    Bitmap b = draw(*layer, Rect(0, 0, 400, 300));
    auto alpha = [&](int x, int y) { return int(px(b, x, y)[3]); };
    EXPECT_EQ(alpha(200, 150), 255);
    EXPECT_EQ(alpha(200, 0), 255) << "the long sides stay straight between the ends";
    EXPECT_EQ(alpha(150, 0), 255);
    EXPECT_EQ(alpha(3, 150), 255) << "the left end reaches the edge at mid-height";
    EXPECT_EQ(alpha(396, 150), 255);
    // The left end is centred on (150, 150), and this pixel lies about 170 away from it.
    EXPECT_EQ(alpha(30, 30), 0) << "outside the semicircle of radius 150";
    EXPECT_EQ(alpha(370, 270), 0);
    EXPECT_EQ(alpha(40, 40), 0) << "155 pixels from the centre of the end";
    EXPECT_EQ(alpha(48, 48), 255) << "144 pixels from the centre of the end";
}

TEST_F(PlaceItem, OpacityBelowThresholdScalesAlphaOnly) {
    // Half of 255 is 127.5, which rounds to 128. Red falls along with alpha because pixels are
    // stored premultiplied; the colour itself stays white.
    struct Case {
        double opacity;
        int alpha;
        int red;
    } cases[] = {{0.9995, 255, 255}, {1.0, 255, 255}, {0.5, 128, 128}};
    for (const auto& c : cases) {
        ItemLayout l = layoutAt(0, 0, 1, 1);
        l.opacity = c.opacity;
        auto layer = placeItem(white(64, 64), l, {64, 64}, {64, 64});
        ASSERT_TRUE(layer);
        Bitmap b = draw(*layer, Rect(0, 0, 64, 64));
        EXPECT_EQ(px(b, 32, 32)[3], c.alpha) << c.opacity;
        EXPECT_NEAR(px(b, 32, 32)[0], c.red, 1) << c.opacity << " (premultiplied)";
    }
}

TEST_F(PlaceItem, RotatedItemIsCutAtTheCanvasEdges) {
    ItemLayout l = layoutAt(0.6, 0.1, 0.5, 0.5);
    l.rotation = 30;
    auto layer = placeItem(white(100, 100), l, {100, 100}, {200, 100});
    ASSERT_TRUE(layer);
    Rect extent = layer->extent();
    EXPECT_GE(extent.minX(), 0);
    EXPECT_GE(extent.minY(), 0);
    EXPECT_LE(extent.maxX(), 200);
    EXPECT_LE(extent.maxY(), 100);
    // Drawn over a larger area, nothing shows beyond the canvas although the turned box reaches it.
    Bitmap b = draw(*layer, Rect(-20, -20, 240, 140));
    // The drawn area has a margin of 20 pixels around the canvas, hence the offset of 20 on both
    // axes.
    EXPECT_EQ(px(b, 20 + 199, 20 + 50)[3], 255) << "inside the canvas at its right edge";
    // The turned box is centred on (170, 35) and would still cover this pixel, so it is the cut at
    // the canvas that leaves it empty.
    EXPECT_EQ(px(b, 20 + 205, 20 + 50)[3], 0) << "beyond the right edge";
    EXPECT_EQ(px(b, 20 + 180, 20 + 102)[3], 0) << "below the canvas";
}

TEST_F(PlaceItem, FitLeavesBarsAndGpuAgreesWithReference) {
    // A 2:1 picture fitted into a square canvas: bars above and below.
    auto bitmap = std::make_shared<Bitmap>(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            auto* p = bitmap->pixel(x, y);
            // The factors keep the gradients below 256 (63 * 4 = 252, 31 * 8 = 248), so no channel
            // wraps round.
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 8);
            p[2] = 90;
            p[3] = 255;
        }
    ItemLayout l = layoutAt(0, 0, 1, 1);
    l.fit = BoundsType::fit;
    l.cornerRadius = 0.2;
    l.opacity = 0.8;
    l.rotation = 10;
    auto layer = placeItem(GPUTextures::image(bitmap), l, {64, 32}, {64, 64});
    ASSERT_TRUE(layer);
    Bitmap b = draw(*layer, Rect(0, 0, 64, 64));
    EXPECT_EQ(px(b, 32, 2)[3], 0);
    EXPECT_EQ(px(b, 32, 61)[3], 0);
    // An opacity of 0.8 gives an alpha of 204.
    EXPECT_GT(px(b, 32, 32)[3], 200);
    // Without a GPU the test ends here, having passed on the CPU checks alone.
    if (!gpuAvailable()) return;
    ImageContext gpu("test.gpu");
    auto fromGpu = gpu.createBitmap(*layer, Rect(0, 0, 64, 64));
    ASSERT_TRUE(fromGpu);
    int worst = 0;
    for (std::size_t i = 0; i < b.pixels.size(); ++i)
        worst = std::max(worst, std::abs(b.pixels[i] - fromGpu->pixels[i]));
    // One step per channel is allowed for differences in rounding.
    EXPECT_LE(worst, 1);
}

TEST(GPUTextures, PlainPictureForPicturesTooLargeOrEmpty) {
    auto wide = std::make_shared<Bitmap>();
    // The size is set by hand and no pixels are supplied, so this test must stop at the recipe and
    // not draw it.
    wide->width = 20000;
    wide->height = 1;
    Image image = GPUTextures::image(wide);
    EXPECT_EQ(image.extent(), Rect(0, 0, 20000, 1));
    EXPECT_EQ(image.node()->step, image_detail::Step::bitmap);
}

} // namespace
} // namespace divezuz
