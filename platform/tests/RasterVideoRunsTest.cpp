#include "platform/image/RasterVideoRuns.h"
#include "platform/image/RasterOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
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

} // namespace
} // namespace divezuz::image_detail
