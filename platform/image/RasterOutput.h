#pragma once
/// The CPU renderer's last step: a span in the working space encoded for the output, then written as
/// RGBA/BGRA bytes or as NV12 luma and chroma, four pixels at a time.

#include "platform/image/RasterSpan.h"

#include <cstdint>

namespace divezuz::image_detail {

/// Unpremultiplied, clamped, encoded (unless linear) and premultiplied again: what the output pass
/// writes, as 0…1 floats in place.
void encodeOutput(Pix p, int count, bool linear);

/// What encodeOutput makes of an opaque pixel decoded from premultiplied sRGB bytes, by channel byte
/// (256 entries): a span drawn from such texels alone takes its output from here, encoded once per
/// process rather than per pixel. Built on first use; call it off the band threads.
const float* opaqueByteOutput(bool linear);

/// Whether the output passes, video texels read texel for texel, and the kernels' CPU forms that have an
/// eight-lane form, run eight lanes at a time (AVX2, where the CPU has it and DIVEZUZ_CPU_RENDER_NARROW is
/// not set), and a choice of the four-lane forms for tests, which draw the same bytes. Choose only while
/// nothing renders.
bool wideOutput();
void chooseWideOutput(bool wanted);

/// Encoded floats → 8-bit RGBA, or BGRA when `bgra`.
void writeBytes(const PixBuf& p, int count, bool bgra, std::uint8_t* out);

/// Encoded floats → BT.709 video-range luma, one byte a pixel.
void writeLuma(const PixBuf& p, int count, std::uint8_t* luma);

/// Two encoded rows → interleaved Cb Cr of each 2 × 2 block (the last column paired with itself).
void writeChroma(const PixBuf& top, const PixBuf& bottom, int count, std::uint8_t* chroma);

/// Where red, green and blue sit among a texel's four bytes; alpha is the fourth.
struct TexelOrder {
    int r = 0, g = 1, b = 2;
};

/// Two rows of `count` (even, at most kSpan) opaque premultiplied 8-bit texels straight to NV12: each
/// channel through `table` (opaqueByteOutput), then the luma of each row and the chroma of each 2 × 2
/// block, thirty-two texels at a time where the CPU has AVX2. The bytes writeLuma and writeChroma write
/// for the two spans drawOpaque makes of the rows, without the spans in between. False when some texel
/// is not opaque; what it wrote is then of no use.
bool opaqueTexelsToNV12(const std::uint8_t* top, const std::uint8_t* bottom, int count,
                        const TexelOrder& order, const float* table, std::uint8_t* lumaTop,
                        std::uint8_t* lumaBottom, std::uint8_t* chroma);

} // namespace divezuz::image_detail
