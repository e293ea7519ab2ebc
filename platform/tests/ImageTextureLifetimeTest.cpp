#include "ImageTestSupport.h"

#include "platform/image/GPUTextures.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageRecipe.h"
#include "platform/image/RendererChoice.h"
#include "platform/image/SharedTextureUse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace divezuz {
namespace {

/// A 24 × 16 picture of one colour that says which change it is.
BitmapRef numbered(int n) {
    auto bitmap = std::make_shared<Bitmap>(24, 16);
    for (std::size_t i = 0; i < bitmap->pixels.size(); i += 4) {
        bitmap->pixels[i] = std::uint8_t(n);
        bitmap->pixels[i + 1] = std::uint8_t(n / 256 * 40);
        bitmap->pixels[i + 2] = 90;
        bitmap->pixels[i + 3] = 255;
    }
    return bitmap;
}

/// Change `n` as a source shows it: an uploaded still beside a plain bitmap (converted on first draw),
/// drawn once on the calling thread's context.
Image drawnChange(ImageContext& gl, int n) {
    Image still = GPUTextures::image(numbered(n));
    Image plain = Image::fromBitmap(numbered(n + 1)).transformedBy(AffineTransform::translation(24, 0));
    Image picture = still.compositedOver(plain).croppedTo(Rect(0, 0, 48, 16));
    auto drawn = gl.createBitmap(picture, Rect(0, 0, 48, 16));
    EXPECT_TRUE(drawn);
    if (drawn) {
        EXPECT_LE(std::abs(int(drawn->pixel(2, 2)[0]) - n % 256), 1) << "change " << n;
    }
    return picture;
}

class ImageTextureLifetime : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::useTemporaryShaderCache(); }
    void SetUp() override {
        if (!rendererChoice().gpu) GTEST_SKIP() << "no OpenGL ES device";
    }

    /// Takes the calling thread's context first, which frees whatever earlier tests left waiting, so
    /// that the count read next is this test's start.
    SharedTextureUse startOnThisThread() {
        EXPECT_TRUE(gl.createBitmap(Image::constant(Color::black()), Rect(0, 0, 4, 4)));
        return sharedTextureUse();
    }

    ImageContext gl{"test.textures"};
};

TEST_F(ImageTextureLifetime, PicturesLetGoOfWhereTheyAreDrawnAreDeletedAtOnce) {
    std::thread([&] {
        const SharedTextureUse start = startOnThisThread();
        {
            Image shown;
            for (int n = 0; n < 300; ++n)
                shown = drawnChange(gl, n);
            EXPECT_GT(sharedTextureUse().live, start.live);
        }
        // The last change was let go of after the last draw: no later render collects it.
        const SharedTextureUse end = sharedTextureUse();
        EXPECT_EQ(end.live, start.live);
        EXPECT_EQ(end.bytes, start.bytes);
        // Each change made its still's texture and its bitmap's converted copy.
        EXPECT_GE(end.made, start.made + 600);
    }).join();
}

TEST_F(ImageTextureLifetime, PicturesLetGoOfOnAThreadThatNeverDrawsAreDeletedByTheNextThreadThatUploads) {
    const SharedTextureUse start = startOnThisThread();
    std::vector<Image> shown;
    for (int n = 0; n < 300; ++n)
        shown.push_back(drawnChange(gl, n));
    const SharedTextureUse held = sharedTextureUse();
    EXPECT_EQ(held.live, start.live + 600);
    // 24 × 16 stills of four bytes a pixel, converted copies of eight.
    EXPECT_EQ(held.bytes, start.bytes + 300 * (24 * 16 * 4 + 24 * 16 * 8));
    std::thread([pictures = std::move(shown)]() mutable { pictures.clear(); }).join();
    // This thread now only uploads: a picture made and let go of again.
    EXPECT_EQ(GPUTextures::image(numbered(7)).node()->step, image_detail::Step::texture);
    const SharedTextureUse end = sharedTextureUse();
    EXPECT_EQ(end.live, start.live);
    EXPECT_EQ(end.bytes, start.bytes);
}

} // namespace
} // namespace divezuz
