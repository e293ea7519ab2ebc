#include "platform/image/RasterVideoRuns.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RasterOutput.h"
#include "platform/image/RasterSpan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace divezuz::image_detail {
namespace {

/// An NV12 frame with rows no wider than its texels need, so that a read past a row's end shows.
struct Frame {
    int width, height;
    std::size_t stride;
    std::vector<std::uint8_t> luma, chroma;
    Frame(int w, int h) : width(w), height(h), stride(std::size_t(w + 1) / 2 * 2) {
        // Every luma along a row, and chroma from a grid whose ends take R', G' and B' far past
        // either end of 0…1, each pair of levels met by several lumas.
        const int levels[] = {0, 1, 15, 16, 64, 127, 128, 129, 200, 239, 240, 254, 255};
        constexpr int kLevels = std::size(levels);
        luma.resize(stride * std::size_t(h));
        chroma.resize(stride * std::size_t((h + 1) / 2));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                luma[std::size_t(y) * stride + std::size_t(x)] = std::uint8_t(x + 97 * y);
        for (int y = 0; y < (h + 1) / 2; ++y)
            for (std::size_t p = 0; p < stride / 2; ++p) {
                const std::size_t pair = std::size_t(y) * stride / 2 + p;
                chroma[2 * pair] = std::uint8_t(levels[pair % kLevels]);
                chroma[2 * pair + 1] = std::uint8_t(levels[pair / kLevels % kLevels]);
            }
    }
    VideoRange range() const { return {luma.data(), chroma.data(), stride, &TransferTables::get()}; }
};

bool same(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

TEST(RasterVideoRuns, EightLanesGiveTheFloatsOfTheTexelByTexelForms) {
    if (!wideOutput()) GTEST_SKIP() << "video runs take four lanes on this CPU";
    struct Case {
        int width, first, n;
    };
    const Case cases[] = {
        {256, 0, 256},                  // every luma, eight at a time from an even column
        {256, 1, 64},                   // from an odd column: the pairs of chroma split across groups
        {255, 191, 64}, {255, 183, 64}, // an odd width, up to its last column
        {255, 200, 64},                 // past the right edge
        {255, -13, 64},                 // past the left edge
        {7, -3, 64},                    // past both
        {1, 0, 9},      {37, 5, 1},     {37, 4, 7}, {37, 3, 9},
    };
    for (const Case& c : cases) {
        const Frame frame(c.width, 32);
        const VideoRange range = frame.range();
        const VideoTexels texels{range};
        std::vector<F4> decoded(std::size_t(c.n));
        PixBuf encoded[5];
        ASSERT_LE(c.n, 5 * kSpan);
        for (int y = 0; y < frame.height; ++y) {
            const VideoRange::Line line = range.row(y);
            videoTexelRun(range, line, c.first, c.n, c.width - 1, decoded.data());
            for (int at = 0; at < c.n; at += kSpan)
                videoEncodedRun(range, line, c.first + at, std::min(kSpan, c.n - at), c.width - 1,
                                encoded[at / kSpan].pix());
            int wrong = 0;
            for (int i = 0; i < c.n && wrong < 3; ++i) {
                const int x = std::clamp(c.first + i, 0, c.width - 1);
                const F4 want = texels.at(line, x);
                const Texel e = range.encodedAt(line, x);
                const float wantEncoded[4] = {std::clamp(e.r, 0.0f, 1.0f), std::clamp(e.g, 0.0f, 1.0f),
                                              std::clamp(e.b, 0.0f, 1.0f), 1.0f};
                const PixBuf& got = encoded[i / kSpan];
                const int j = i % kSpan;
                const float gotEncoded[4] = {got.r[j], got.g[j], got.b[j], got.a[j]};
                for (int ch = 0; ch < 4; ++ch) {
                    const bool ok =
                        same(decoded[std::size_t(i)][ch], want[ch]) && same(gotEncoded[ch], wantEncoded[ch]);
                    EXPECT_TRUE(ok) << "width " << c.width << " from " << c.first << " run " << c.n << " row "
                                    << y << " texel " << i << " channel " << ch << ": "
                                    << decoded[std::size_t(i)][ch] << " for " << want[ch] << ", encoded "
                                    << gotEncoded[ch] << " for " << wantEncoded[ch];
                    wrong += !ok;
                }
            }
        }
    }
}

TEST(RasterVideoRuns, TexelsFetchedOneByOneGiveTheFloatsOfTheTexelByTexelForm) {
    // A picture drawn much smaller than its frame, or turned, reads texels no run holds: each pixel's
    // own, in any order, some pixels left out.
    for (const int width : {1, 37, 256}) {
        const Frame frame(width, 24);
        const VideoRange range = frame.range();
        const VideoTexels texels{range};
        std::int32_t xs[kSpan], ys[kSpan];
        int which[kSpan];
        for (int i = 0; i < kSpan; ++i) {
            xs[i] = (i * 53 + 11) % width;
            ys[i] = (i * 7) % frame.height;
            if (i % 9 == 4) xs[i] = width - 1; // the last column, its pair of chroma alone
        }
        for (const int count : {0, 1, 7, 8, 23, kSpan}) {
            for (int k = 0; k < count; ++k)
                which[k] = count == kSpan ? k : (k * 5 + 3) % kSpan;
            F4 got[kSpan];
            videoTexelGather(range, ys, xs, which, count, got);
            for (int k = 0; k < count; ++k) {
                const int i = which[k];
                const F4 want = texels.at(range.row(ys[i]), xs[i]);
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_TRUE(same(got[k][ch], want[ch]))
                        << "width " << width << ", " << count << " texels: texel " << k << " (" << xs[i] << ", "
                        << ys[i] << ") channel " << ch << ": " << got[k][ch] << " for " << want[ch];
            }
        }
    }
}

/// The frame as the picture of a video source.
Image imageOf(const Frame& frame) {
    auto buffer = std::make_shared<PixelBuffer>(frame.width, frame.height, PixelFormat::nv12VideoRange);
    EXPECT_GE(buffer->bytesPerRow(1), frame.stride);
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(frame.luma.data() + std::size_t(y) * frame.stride, frame.width,
                    buffer->baseAddress(0) + std::size_t(y) * buffer->bytesPerRow(0));
    for (int y = 0; y < frame.height / 2; ++y)
        std::copy_n(frame.chroma.data() + std::size_t(y) * frame.stride, frame.stride,
                    buffer->baseAddress(1) + std::size_t(y) * buffer->bytesPerRow(1));
    return Image::fromPixelBuffer(buffer);
}

TEST(RasterVideoRuns, AScaledFrameFilteredRowByRowGivesTheFloatsOfTheTexelByTexelFilter) {
    // A span along a row of a scaled frame decodes the two texel rows under it once; the same
    // positions handed over one by one (not linear) take the filter that decodes four texels a pixel.
    constexpr int kWidth = 300, kHeight = 40;
    const Frame frame(kWidth, kHeight);
    const Image image = imageOf(frame);
    struct Case {
        float x0, step, y; // the first pixel's position and the step along the row, in frame pixels
    };
    const Case cases[] = {
        {10.3f, 1.41f, 20.7f},  // shown at 0.71 of its size
        {0.25f, 0.5f, 3.25f},   // shown twice its size
        {250.9f, -1.7f, 12.5f}, // flipped
        {-20.f, 1.3f, 0.2f},    // from left of the frame, along its top row
        {260.f, 1.1f, 39.9f},   // past its right end, along its bottom row
        {5.5f, 4.0f, 30.5f},    // a quarter of its size: the widest run decoded at once
        {3.f, 5.0f, 9.f},       // a fifth: wider, read texel by texel
        {7.f, 1.41f, -0.5f},    // above the frame
        {0.5f, 1.0f, 6.5f},     // texel for texel
        {-3.5f, 1.0f, 6.5f},    // texel for texel, from left of the frame
        {290.5f, 1.0f, 10.5f},  // texel for texel, past its right end
    };
    for (const Case& c : cases)
        for (int n : {1, 7, kSpan}) {
            float x[kSpan], y[kSpan];
            for (int i = 0; i < n; ++i) {
                x[i] = c.x0 + c.step * float(i);
                y[i] = float(kHeight) - c.y;
            }
            PixBuf rows, pixels;
            samplePixelBuffer(*image.node(), Coords{x, y, true}, n, rows.pix());
            samplePixelBuffer(*image.node(), Coords{x, y, false}, n, pixels.pix());
            int wrong = 0;
            for (int i = 0; i < n && wrong < 3; ++i) {
                const float got[4] = {rows.r[i], rows.g[i], rows.b[i], rows.a[i]};
                const float want[4] = {pixels.r[i], pixels.g[i], pixels.b[i], pixels.a[i]};
                for (int ch = 0; ch < 4; ++ch) {
                    EXPECT_TRUE(same(got[ch], want[ch]))
                        << "from " << c.x0 << " by " << c.step << " at " << c.y << ", " << n
                        << " pixels: pixel " << i << " channel " << ch << ": " << got[ch] << " for "
                        << want[ch];
                    wrong += !same(got[ch], want[ch]);
                }
            }
        }
}

TEST(RasterVideoRuns, AKeyedFrameReadTexelForTexelIsClearOutsideItself) {
    // A frame's encoded values as the chroma key reads them, over runs in and out of its extent.
    constexpr int kWidth = 37, kHeight = 6;
    const Frame frame(kWidth, kHeight);
    const Image image = imageOf(frame);
    struct Case {
        int first, n, row; // the first column and the row from the top, each pixel on its texel's centre
    };
    for (const Case c : {Case{3, 9, 2}, Case{-5, 9, 0}, Case{30, 9, 5}, Case{-3, 64, 1}, Case{0, 9, -1}}) {
        float x[kSpan], y[kSpan];
        for (int i = 0; i < c.n; ++i) {
            x[i] = float(c.first + i) + 0.5f;
            y[i] = float(kHeight - c.row) - 0.5f;
        }
        PixBuf out;
        ASSERT_TRUE(sampleVideoEncoded(*image.node(), Coords{x, y, true}, c.n, out.pix()));
        const VideoRange range = frame.range();
        for (int i = 0; i < c.n; ++i) {
            const int column = c.first + i;
            const bool inside = column >= 0 && column < kWidth && c.row >= 0 && c.row < kHeight;
            const Texel e = range.encodedAt(range.row(std::clamp(c.row, 0, kHeight - 1)),
                                            std::clamp(column, 0, kWidth - 1));
            const float want[4] = {inside ? std::clamp(e.r, 0.0f, 1.0f) : 0.0f,
                                   inside ? std::clamp(e.g, 0.0f, 1.0f) : 0.0f,
                                   inside ? std::clamp(e.b, 0.0f, 1.0f) : 0.0f, inside ? 1.0f : 0.0f};
            const float got[4] = {out.r[i], out.g[i], out.b[i], out.a[i]};
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_TRUE(same(got[ch], want[ch]))
                    << "from " << c.first << " row " << c.row << " pixel " << i << " channel " << ch << ": "
                    << got[ch] << " for " << want[ch];
        }
    }
}

} // namespace
} // namespace divezuz::image_detail
