/*
 * Checks pictures read back from pixel buffers. One test renders a ramp into a BGRA and an NV12
 * buffer, wraps each as an Image and draws it with both the gpu and the cpu context, plain and
 * then moved. The other fills NV12 buffers with a single known colour and checks the RGB that
 * either context produces.
 */
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBuffer.h"
#include "platform/tests/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace divezuz {
namespace {

using testing::maxByteDifference;

class ImageFromPixelBuffer : public testing::GpuAgainstReference {};

// Fills a 16 by 16 frame with one colour: a full-size luma plane, then 8 by 8 interleaved chroma
// pairs, each shared by 2 by 2 pixels. Rows are stepped by bytesPerRow because a row may be longer
// than its visible bytes.
std::shared_ptr<PixelBuffer> uniformNV12(int y, int cb, int cr) {
    auto buffer = std::make_shared<PixelBuffer>(16, 16, PixelFormat::nv12VideoRange);
    for (int row = 0; row < 16; ++row)
        std::memset(buffer->baseAddress(0) + row * buffer->bytesPerRow(0), y, 16);
    for (int row = 0; row < 8; ++row)
        for (int i = 0; i < 8; ++i) {
            buffer->baseAddress(1)[row * buffer->bytesPerRow(1) + 2 * i] = std::uint8_t(cb);
            buffer->baseAddress(1)[row * buffer->bytesPerRow(1) + 2 * i + 1] = std::uint8_t(cr);
        }
    return buffer;
}

// Frames made by our own NV12 and BGRA writers come back as the picture they were made from, on
// the GPU and in the CPU reference alike.
TEST_F(ImageFromPixelBuffer, GpuMatchesTheReferenceAndTheOriginal) {
    const Rect bounds(0, 0, 64, 64);
    const auto original = testing::rampBitmap();
    for (PixelFormat format : {PixelFormat::bgra, PixelFormat::nv12VideoRange}) {
        auto buffer = std::make_shared<PixelBuffer>(64, 64, format);
        // Only the gpu context writes the buffer; both contexts then read those same bytes, so a
        // difference between them comes from reading.
        gpu.render(Image::fromBitmap(original), *buffer, bounds);
        const Image frame = Image::fromPixelBuffer(buffer);
        EXPECT_EQ(frame.extent(), bounds);
        auto fromGpu = gpu.createBitmap(frame, bounds);
        auto fromCpu = cpu.createBitmap(frame, bounds);
        ASSERT_TRUE(fromGpu && fromCpu);
        EXPECT_LE(maxByteDifference(*fromGpu, *fromCpu), 1) << toString(format);
        // BGRA is lossless; NV12 halves the chroma, so only the smooth ramps are held to it.
        if (format == PixelFormat::bgra) {
            EXPECT_LE(maxByteDifference(*fromGpu, *original), 1);
        }
        // Used like any picture: moved, cropped and laid over another.
        const Image placed = frame.transformedBy(AffineTransform::translation(10, -5))
                                 .croppedTo(Rect(0, 0, 64, 64))
                                 .compositedOver(Image::constant(Color::black()));
        // The move by (10, -5) leaves ten columns and five rows of the bounds without frame
        // pixels; there the black constant shows through.
        auto movedGpu = gpu.createBitmap(placed, bounds);
        auto movedCpu = cpu.createBitmap(placed, bounds);
        ASSERT_TRUE(movedGpu && movedCpu);
        EXPECT_LE(maxByteDifference(*movedGpu, *movedCpu), 1) << toString(format);
    }
}

TEST_F(ImageFromPixelBuffer, VideoRangeColours) {
    struct Case {
        const char* name;
        int y, cb, cr;
        std::uint8_t r, g, b;
    };
    // Video range luma runs from 16 to 235, so grey is (y - 16) * 255 / 219: 235 gives 255, and 0
    // gives about -19, which must clamp to 0. For red, luma 63 adds about 55 and Cr, 112 above its
    // centre of 128, about 201, together close to 255.
    const Case cases[] = {
        {"black", 16, 128, 128, 0, 0, 0},
        {"white", 235, 128, 128, 255, 255, 255},
        {"below black clamps", 0, 128, 128, 0, 0, 0},
        {"BT.709 red", 63, 102, 240, 255, 0, 0},
        {"BT.709 blue", 32, 240, 118, 0, 0, 255},
    };
    for (const auto& c : cases) {
        const Image frame = Image::fromPixelBuffer(uniformNV12(c.y, c.cb, c.cr));
        for (auto* context : {&gpu, &cpu}) {
            auto bitmap = context->createBitmap(frame, Rect(0, 0, 16, 16));
            ASSERT_TRUE(bitmap);
            const std::uint8_t* p = bitmap->pixel(5, 7);
            // The inputs are whole-number codes, so the converted colours land near the ideal
            // values rather than on them. The frame is uniform, so one pixel stands for the rest.
            EXPECT_NEAR(p[0], c.r, 2) << c.name;
            EXPECT_NEAR(p[1], c.g, 2) << c.name;
            EXPECT_NEAR(p[2], c.b, 2) << c.name;
            EXPECT_EQ(p[3], 255) << c.name;
        }
    }
}

} // namespace
} // namespace divezuz
