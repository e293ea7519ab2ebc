#pragma once
/// JPEG decoders hand out the full-range "J" pixel formats, which swscale takes only with a warning
/// that they are deprecated; these give it the plain format and the range apart.

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace divezuz {

/// The plain format of a full-range "J" one (yuvj420p gives yuv420p); any other format unchanged.
AVPixelFormat scalerFormat(AVPixelFormat format);

/// For a context made from `scalerFormat(format)`: when `format` was a "J" one, reads its input as
/// full range, as the decoder meant. Nothing for any other format.
void keepFullRange(SwsContext* context, AVPixelFormat format);

} // namespace divezuz
