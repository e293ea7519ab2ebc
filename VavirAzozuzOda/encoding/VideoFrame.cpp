/*
 * Wraps an NV12 video-range pixel buffer as a frame without copying pixels: the plane pointers
 * lead into the buffer, and the reference in `owner` keeps them valid.
 */
#include "VavirAzozuzOda/encoding/VideoFrame.h"

namespace divezuz {

std::optional<VideoFrame> VideoFrame::from(const PixelBufferRef& buffer) {
    if (!buffer || buffer->format() != PixelFormat::nv12VideoRange) return std::nullopt;
    const PixelBuffer& b = *buffer;
    return VideoFrame{b.width(),
                      b.height(),
                      b.baseAddress(0),
                      static_cast<int>(b.bytesPerRow(0)),
                      b.baseAddress(1),
                      static_cast<int>(b.bytesPerRow(1)),
                      buffer};
}

} // namespace divezuz
