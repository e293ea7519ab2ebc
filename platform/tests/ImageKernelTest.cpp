/*
 * Checks kernels built from source text, and built-in filters looked up by name. A kernel is made,
 * applied to images to give a new picture, and drawn by the gpu context; the cpu context draws a
 * picture built from ordinary operations that must look the same. The two bitmaps may differ by
 * one byte step, which leaves room for rounding. The filter checks at the end draw no bitmaps and
 * look only at whether a picture came back and at its extent.
 */
#include "ImageTestSupport.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageFilters.h"
#include "platform/image/ImageKernel.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

class ImageKernelTest : public testing::GpuAgainstReference {};

TEST_F(ImageKernelTest, ColorKernelTakesImagesAndNumbersInOrder) {
    // Weighs two pictures by a number given between them.
    auto kernel = ImageKernel::make(ImageKernel::Kind::color, "weigh",
                                    "vec4 weigh(vec4 a, float k, vec4 b) { return a * k + b * (1.0 - k); }");
    ASSERT_TRUE(kernel) << kernel.error().message();
    Image a = Image::fromBitmap(testing::rampBitmap()), b = Image::fromBitmap(testing::translucentBitmap());
    // The list is matched to the parameters of weigh by position, so the result is a quarter of a
    // plus three quarters of b.
    Image out = (*kernel)->apply(Rect(0, 0, 64, 64), {a, 0.25, b});
    // The same blend through a built-in filter, drawn by the reference renderer.
    Image expected =
        *applyFilter("CIMix", {{"inputImage", a}, {"inputBackgroundImage", b}, {"inputAmount", 0.25}});
    auto fromGpu = gpu.createBitmap(out, Rect(0, 0, 64, 64));
    auto reference = cpu.createBitmap(expected, Rect(0, 0, 64, 64));
    ASSERT_TRUE(fromGpu && reference);
    EXPECT_LE(testing::maxByteDifference(*fromGpu, *reference), 1);

    // The same kernel twice in one picture shares its text in the program.
    Image twice = (*kernel)->apply(Rect(0, 0, 64, 64), {out, 1.0, b});
    // With k at 1.0 the outer pass gives out * 1 + b * 0, so the nested picture must equal the one
    // drawn above.
    auto again = gpu.createBitmap(twice, Rect(0, 0, 64, 64));
    ASSERT_TRUE(again);
    EXPECT_LE(testing::maxByteDifference(*again, *fromGpu), 1);
}

TEST_F(ImageKernelTest, GeneralKernelReadsNeighboursWithinItsRegionOfInterest) {
    auto kernel = ImageKernel::make(ImageKernel::Kind::general, "shift",
                                    "vec4 shift(vec2 dest, vec2 by) { return src0(dest + by); }");
    ASSERT_TRUE(kernel) << kernel.error().message();
    Image a = Image::fromBitmap(testing::rampBitmap());
    int roiCalls = 0;
    Image out = (*kernel)->apply(Rect(0, 0, 60, 64),
                                 [&](int input, const Rect& dest) {
                                     EXPECT_EQ(input, 0);
                                     ++roiCalls;
                                     // The kernel samples 3 to the right of each destination
                                     // point, so it needs the destination moved by 3 at the same
                                     // size.
                                     return Rect(dest.minX() + 3, dest.minY(), dest.width(), dest.height());
                                 },
                                 {a, std::array<double, 2>{3, 0}});
    // Reading at x + 3 shifts the picture left by 3. The last column, 59, reads column 62, still
    // inside the 64 wide ramp.
    Image expected = a.transformedBy(AffineTransform::translation(-3, 0)).croppedTo(Rect(0, 0, 60, 64));
    auto fromGpu = gpu.createBitmap(out, Rect(0, 0, 64, 64));
    auto reference = cpu.createBitmap(expected, Rect(0, 0, 64, 64));
    ASSERT_TRUE(fromGpu && reference);
    EXPECT_LE(testing::maxByteDifference(*fromGpu, *reference), 1);
    EXPECT_GE(roiCalls, 1);
}

TEST_F(ImageKernelTest, TextThatDoesNotCompileIsAnError) {
    auto kernel =
        ImageKernel::make(ImageKernel::Kind::color, "broken", "vec4 broken(vec4 a) { return a * ; }");
    // Bad text is reported by make itself, before any apply or draw.
    ASSERT_FALSE(kernel);
    EXPECT_EQ(kernel.error().kind, ImageError::Kind::shaderCompile);
    EXPECT_NE(kernel.error().message().find("compiled"), std::string::npos);
}

TEST(ImageFilterNames, UnknownOrIncompleteFiltersYieldNothing) {
    Image a = Image::fromBitmap(testing::rampBitmap());
    EXPECT_FALSE(applyFilter("CINoSuchFilter", {{"inputImage", a}}));
    EXPECT_FALSE(applyFilter("CIColorMatrix", {}));
    EXPECT_FALSE(applyFilter("CIColorCube", {{"inputImage", a}, {"inputCubeDimension", 4.0}}));
    auto shortCube = std::make_shared<const std::vector<float>>(10, 0.0f);
    // Dimension 4 with four floats an entry takes 4 * 4 * 4 * 4 = 256 floats, so 10 are too few
    // and no picture comes back.
    EXPECT_FALSE(applyFilter(
        "CIColorCube",
        {{"inputImage", a}, {"inputCubeDimension", 4.0}, {"inputCubeData", CubeData(shortCube)}}));
    // Extents: a blur grows, a tile and a clamp are unbounded, a generator has its own.
    EXPECT_EQ(applyFilter("CIBoxBlur", {{"inputImage", a}, {"inputRadius", 2.0}})->extent(),
              Rect(-2, -2, 68, 68));
    EXPECT_TRUE(applyFilter("CIAffineTile", {{"inputImage", a}})->extent().isInfinite());
    EXPECT_TRUE(a.clampedToExtent().extent().isInfinite());
    EXPECT_EQ(applyFilter("CIRoundedRectangleGenerator", {{"inputExtent", Rect(1, 2, 3, 4)}})->extent(),
              Rect(1, 2, 3, 4));
    EXPECT_TRUE(a.croppedTo(Rect(100, 100, 5, 5)).isEmpty());
    EXPECT_TRUE(Image::empty().extent().isNull());
}

} // namespace
} // namespace divezuz
