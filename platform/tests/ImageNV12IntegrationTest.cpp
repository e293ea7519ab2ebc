/*
 * Compares the NV12 frames written by ImageContext with those ffmpeg makes from the same picture.
 * The picture goes to ffmpeg as raw RGBA through a temporary directory, and its output is then
 * held against a fresh render from each of two renderer choices, byte by byte in both planes.
 * Without ffmpeg the test is skipped.
 */
#include "ImageTestSupport.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace divezuz {
namespace {

// A picture without hard edges: ffmpeg's chroma filter and our 2 × 2 average then agree exactly.
std::shared_ptr<const Bitmap> smoothBitmap() {
    auto bitmap = std::make_shared<Bitmap>(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = bitmap->pixel(x, y);
            // The wave stays between 7.5 and 247.5, so the rounded value fits a byte without
            // wrapping; the green ramp below ends at 63 * 4 = 252.
            p[0] = std::uint8_t(std::lround(127.5 + 120 * std::sin(x / 9.0)));
            p[1] = std::uint8_t(std::lround(y * 4.0));
            p[2] = std::uint8_t(std::lround(127.5 + 120 * std::cos((x + y) / 13.0)));
            p[3] = 255;
        }
    return bitmap;
}

TEST(ImageNV12Integration, MatchesFfmpegBt709VideoRange) {
    testing::useTemporaryShaderCache();
    if (!testing::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    testing::TempDir dir("divezuz-nv12");
    auto bitmap = smoothBitmap();
    {
        // The inner block closes the stream, so the bytes are flushed to disk before ffmpeg opens
        // the file.
        std::ofstream out(dir / "in.rgba", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bitmap->pixels.data()),
                  std::streamsize(bitmap->pixels.size()));
    }
    auto result = testing::run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "64x64",
                                "-i", (dir / "in.rgba").string(), "-vf",
                                "scale=out_color_matrix=bt709:out_range=tv,format=nv12", "-f", "rawvideo",
                                "-y", (dir / "out.nv12").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string expected = testing::readFile(dir / "out.nv12");
    // 4096 luma bytes plus 2048 chroma bytes make 6144; the indexing below relies on this size.
    ASSERT_EQ(expected.size(), 64u * 64 * 3 / 2);

    for (auto renderer : {ImageContext::Renderer::automatic, ImageContext::Renderer::cpu}) {
        ImageContext context("nv12", renderer);
        PixelBuffer buffer(64, 64, PixelFormat::nv12VideoRange);
        context.render(Image::fromBitmap(bitmap), buffer, Rect(0, 0, 64, 64));
        int worstY = 0, worstC = 0;
        for (int plane = 0; plane < 2; ++plane)
            for (int row = 0; row < buffer.planeHeight(plane); ++row)
                for (int x = 0; x < 64; ++x) {
                    // Rows here are bytesPerRow apart, while ffmpeg's raw output packs them 64
                    // bytes apart. A chroma row is also 64 bytes, 32 pairs of Cb and Cr, so one x
                    // loop serves both planes.
                    int ours = buffer.baseAddress(
                        plane)[std::size_t(row) * buffer.bytesPerRow(plane) + std::size_t(x)];
                    // Plane 1 starts at byte 4096. The cast matters where char is signed: a byte
                    // of 200 would otherwise read as -56.
                    int theirs = std::uint8_t(expected[std::size_t(plane * 64 * 64 + row * 64 + x)]);
                    (plane == 0 ? worstY : worstC) =
                        std::max(plane == 0 ? worstY : worstC, std::abs(ours - theirs));
                }
        EXPECT_LE(worstY, 1) << "luma, GPU " << context.usesGpu();
        EXPECT_LE(worstC, 1) << "chroma, GPU " << context.usesGpu();
    }
}

} // namespace
} // namespace divezuz
