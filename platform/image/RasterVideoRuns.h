#pragma once
/// A run of an NV12 video frame's texels read texel for texel along one row, decoded in one go: eight
/// at a time where wideOutput() says the CPU has AVX2, each lane with the steps of the per-texel forms
/// in their order, so either way gives the same floats.

#include "platform/image/RasterSpan.h"
#include "platform/image/RasterTexels.h"
#include "platform/image/RasterVector.h"

#include <cstdint>

namespace divezuz::image_detail {

/// The texels of `line` at the `n` columns from `first` on, each clamped to 0…last, decoded to
/// linear as VideoTexels::at decodes them.
void videoTexelRun(const VideoRange& range, const VideoRange::Line& line, int first, int n, int last,
                   F4* out);

/// The texels at rows `ys` and columns `xs`, each inside the frame, of the `n` pixels listed in
/// `which`: out[k] is pixel which[k]'s, decoded as VideoTexels::at decodes it. For reads that share
/// too few texels for a run to pay, a picture drawn much smaller than its frame.
void videoTexelGather(const VideoRange& range, const std::int32_t* ys, const std::int32_t* xs, const int* which,
                      int n, F4* out);

/// The same texels' encoded values (VideoRange::encodedAt) clamped to 0…1, alpha one.
void videoEncodedRun(const VideoRange& range, const VideoRange::Line& line, int first, int n, int last,
                     Pix out);

} // namespace divezuz::image_detail
