/*
 * Draws a table of small pictures with three renderers and compares the 64 × 64 results byte by
 * byte, the reference renderer being the yardstick for the other two. Each table entry holds a
 * function that builds its picture when a test asks for it, so a picture is described once and
 * then handed unchanged to every renderer. The remaining tests send pictures through pixel buffers
 * and textures instead of bitmaps, using the same contexts from the fixture and the same
 * comparison.
 */
#include "ImageTestSupport.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageFilters.h"
#include "platform/image/ImageKernel.h"
#include "platform/image/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace divezuz {
namespace {

using testing::maxByteDifference;

// The inherited names need care: `cpu` is the context made with Renderer::reference, while
// `raster` is the one made with Renderer::cpu.
class ImageRender : public testing::GpuAgainstReference {};

Image ramp() {
    return Image::fromBitmap(testing::rampBitmap());
}
Image translucent() {
    return Image::fromBitmap(testing::translucentBitmap());
}

// Builds n × n × n entries of four floats with red running fastest, then green, then blue; n = 5
// gives 125 entries, or 500 floats. n must be at least 2, because the steps divide by n - 1.
CubeData sampleCube(int n) {
    auto data = std::make_shared<std::vector<float>>();
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                double fr = r / double(n - 1), fg = g / double(n - 1), fb = b / double(n - 1);
                // The channels trade places and are bent differently, so a mixed-up axis changes
                // the picture. For n = 5 the entry r = 1, g = 2, b = 4 has fractions 0.25, 0.5 and
                // 1 and becomes (0.5, 1, 0.5, 1).
                data->insert(data->end(), {float(fg * 0.8 + 0.1), float(fb), float(std::sqrt(fr)), 1.0f});
            }
    return data;
}

// A filter that gives no result is recorded as a failure under its name, and an empty picture
// takes its place, so the caller can go on without a check of its own.
Image filtered(const char* name, FilterInputs inputs) {
    auto result = applyFilter(name, inputs);
    EXPECT_TRUE(result.has_value()) << name;
    return result.value_or(Image());
}

struct Case {
    const char* name;
    std::function<Image()> make;
};

// The list is built on the first call and shared afterwards. Its order matters at the end:
// PixelBuffersMatchCpuReference takes the last entry through back().
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"bitmap", [] { return ramp(); }},
        {"crop", [] { return ramp().croppedTo(Rect(10, 12, 30, 25)); }},
        {"transform",
         [] {
             // The uneven factors, the angle and the quarter-pixel offset make samples fall
             // between source pixels, so interpolation is compared as well as placement.
             return ramp().transformedBy(AffineTransform::scale(0.7, 1.3)
                                             .concatenating(AffineTransform::rotation(0.3))
                                             .concatenating(AffineTransform::translation(12.25, -3.5)));
         }},
        {"upscale",
         [] { return ramp().croppedTo(Rect(20, 20, 8, 8)).transformedBy(AffineTransform::scale(5, 5)); }},
        {"sourceOver", [] { return translucent().compositedOver(ramp()); }},
        {"clamp", [] { return ramp().croppedTo(Rect(16, 16, 32, 32)).clampedToExtent(); }},
        {"constant",
         [] {
             return Image::constant({0.2, 0.5, 0.8, 0.6});
         }},
        {"toSRGB", [] { return translucent().matchedFromWorkingSpace(ColorSpace::sRGB); }},
        {"fromExtendedSRGB", [] { return ramp().matchedToWorkingSpace(ColorSpace::extendedSRGB); }},
        {"colorMatrix",
         [] {
             // The green and blue vectors are left out, so the filter's own defaults for them are
             // compared too.
             return filtered("CIColorMatrix", {{"inputImage", translucent()},
                                               {"inputRVector", Vector4{0.5, 0.3, 0.2, 0}},
                                               {"inputAVector", Vector4{0, 0, 0, 0.5}},
                                               {"inputBiasVector", Vector4{0.1, 0, 0.05, 0}}});
         }},
        {"colorClamp",
         [] {
             return filtered("CIColorClamp", {{"inputImage", ramp()},
                                              {"inputMinComponents", Vector4{0.2, 0.1, 0, 0}},
                                              {"inputMaxComponents", Vector4{0.6, 0.9, 0.5, 1}}});
         }},
        {"blendWithMask",
         [] {
             return filtered("CIBlendWithMask", {{"inputImage", ramp()},
                                                 {"inputBackgroundImage", Image::constant({0, 0.3, 1, 1})},
                                                 {"inputMaskImage", translucent()}});
         }},
        {"blendWithAlphaMask",
         [] {
             // Unlike the case before, no background is given, which covers the filter's handling
             // of a missing input.
             return filtered("CIBlendWithAlphaMask",
                             {{"inputImage", ramp()}, {"inputMaskImage", translucent()}});
         }},
        {"roundedRectangle",
         [] {
             // The left and right edges lie at 5.5 and 55.5, halfway through a pixel, while top
             // and bottom lie on whole pixels at 8 and 48. Both kinds of edge are thus compared,
             // besides the corners.
             return filtered("CIRoundedRectangleGenerator", {{"inputExtent", Rect(5.5, 8, 50, 40)},
                                                             {"inputRadius", 13.0},
                                                             {"inputColor", Color{1, 0.5, 0.25, 1}}});
         }},
        {"colorCube",
         [] {
             // The dimension and the argument of sampleCube must agree, since the data itself is a
             // flat list of floats that carries no size per axis.
             return filtered(
                 "CIColorCube",
                 {{"inputImage", ramp()}, {"inputCubeDimension", 5.0}, {"inputCubeData", sampleCube(5)}});
         }},
        {"colorCubeWithColorSpace",
         [] {
             return filtered("CIColorCubeWithColorSpace", {{"inputImage", translucent()},
                                                           {"inputCubeDimension", 4.0},
                                                           {"inputCubeData", sampleCube(4)},
                                                           {"inputColorSpace", ColorSpace::sRGB}});
         }},
        {"mix",
         [] {
             // An amount away from 0.5 matters: at the midpoint of a linear mix, swapped inputs
             // would give the same picture.
             return filtered(
                 "CIMix",
                 {{"inputImage", ramp()}, {"inputBackgroundImage", translucent()}, {"inputAmount", 0.3}});
         }},
        {"dissolve",
         [] {
             return filtered(
                 "CIDissolveTransition",
                 {{"inputImage", ramp()}, {"inputTargetImage", translucent()}, {"inputTime", 0.75}});
         }},
        {"boxBlur",
         [] {
             return filtered("CIBoxBlur", {{"inputImage", ramp()}, {"inputRadius", 4.0}});
         }},
        {"gaussianBlur",
         [] {
             return filtered("CIGaussianBlur", {{"inputImage", translucent()}, {"inputRadius", 2.5}});
         }},
        {"blurThenTransform",
         [] {
             return filtered("CIGaussianBlur", {{"inputImage", ramp()}, {"inputRadius", 2.0}})
                 .transformedBy(
                     AffineTransform::rotation(0.4).concatenating(AffineTransform::translation(20, -10)));
         }},
        {"affineTile",
         [] {
             // The 20 × 12 crop halves to a 10 × 6 tile, so the 64 × 64 bounds need repeats in
             // both directions.
             return filtered("CIAffineTile", {{"inputImage", ramp().croppedTo(Rect(8, 8, 20, 12))},
                                              {"inputTransform", AffineTransform::scale(0.5, 0.5)}});
         }},
        {"layerChain",
         [] {
             Rect clip(6, 4, 50, 40);
             // Scaling takes the crop's far corner from (60, 60) to (54, 48). The clip reaches to
             // (56, 44), so the layer ends two pixels short of the clip on the right.
             Image layer = ramp()
                               .croppedTo(Rect(4, 4, 56, 56))
                               .transformedBy(AffineTransform::scale(0.9, 0.8))
                               .croppedTo(clip);
             Image mask =
                 filtered("CIRoundedRectangleGenerator",
                          {{"inputExtent", clip}, {"inputRadius", 12.0}, {"inputColor", Color::white()}});
             layer = filtered(
                 "CIBlendWithAlphaMask",
                 {{"inputImage", layer}, {"inputMaskImage", mask}, {"inputBackgroundImage", Image()}});
             layer =
                 filtered("CIColorMatrix", {{"inputImage", layer}, {"inputAVector", Vector4{0, 0, 0, 0.7}}});
             // The clip's centre is (6 + 50 / 2, 4 + 40 / 2) = (31, 24). Moving it to the origin
             // and back around the rotation turns the layer about its middle; change these numbers
             // together with the clip.
             AffineTransform rotation = AffineTransform::translation(-31, -24)
                                            .concatenating(AffineTransform::rotation(-0.5))
                                            .concatenating(AffineTransform::translation(31, 24));
             // The black ground makes the result opaque, which also suits the NV12 buffers this
             // case is drawn into later, as that format has no alpha.
             return layer.transformedBy(rotation)
                 .croppedTo(Rect(0, 0, 64, 64))
                 .compositedOver(Image::constant(Color::black()));
         }},
    };
    return list;
}

TEST_F(ImageRender, GpuMatchesCpuReferenceForEveryOperation) {
    Rect bounds(0, 0, 64, 64);
    for (const auto& c : cases()) {
        Image image = c.make();
        auto fromGpu = gpu.createBitmap(image, bounds);
        auto fromCpu = cpu.createBitmap(image, bounds);
        auto fromRaster = raster.createBitmap(image, bounds);
        // A missing bitmap ends the whole test, because the lines below dereference all three. A
        // difference in bytes only marks its case, and the loop goes on.
        ASSERT_TRUE(fromGpu && fromCpu && fromRaster) << c.name;
        EXPECT_LE(maxByteDifference(*fromGpu, *fromCpu), 1) << c.name;
        // The CPU renderer works in single precision with tabled curves: a code more is allowed.
        EXPECT_LE(maxByteDifference(*fromRaster, *fromCpu), 2) << c.name << ", CPU renderer";
    }
}

TEST_F(ImageRender, PixelBuffersMatchCpuReference) {
    Image image = cases().back().make();
    for (PixelFormat format : {PixelFormat::bgra, PixelFormat::nv12VideoRange}) {
        PixelBuffer fromGpu(64, 64, format), fromCpu(64, 64, format);
        gpu.render(image, fromGpu, Rect(0, 0, 64, 64));
        cpu.render(image, fromCpu, Rect(0, 0, 64, 64));
        // The comparison runs over flat bytes without regard to rows or planes, so it relies on
        // both buffers being made with the same size and format.
        EXPECT_LE(maxByteDifference(fromGpu.baseAddress(0), fromCpu.baseAddress(0), fromGpu.dataSize()), 1)
            << toString(format);
    }
}

TEST_F(ImageRender, TextureRoundTripKeepsPicture) {
    // First direction: a bitmap becomes a texture and is drawn back. The expected picture can be
    // made afresh below because rampBitmap computes the same bytes on each call.
    auto texture = Texture::fromBitmap(testing::rampBitmap());
    ASSERT_TRUE(texture);
    auto still = gpu.createBitmap(Image::fromTexture(texture), Rect(0, 0, 64, 64));
    ASSERT_TRUE(still);
    EXPECT_LE(maxByteDifference(*still, *testing::rampBitmap()), 1);

    auto target = Texture::make(64, 64);
    ASSERT_TRUE(target);
    // Second direction: the context draws into the texture, which is then used as a source. The
    // varying alpha shows whether premultiplied colours survive both steps.
    gpu.render(translucent(), *target, Rect(0, 0, 64, 64));
    auto back = gpu.createBitmap(Image::fromTexture(target), Rect(0, 0, 64, 64));
    ASSERT_TRUE(back);
    EXPECT_LE(maxByteDifference(*back, *testing::translucentBitmap()), 1);
}

} // namespace
} // namespace divezuz
