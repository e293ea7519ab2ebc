#pragma once
/// A rendered canvas frame handed to a video encoder: the two planes of an NV12 (BT.709 video range)
/// picture, kept alive by their owner until the encoder is done with them.

#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace divezuz {

struct VideoFrame {
    int width = 0;
    int height = 0;
    const std::uint8_t* luma = nullptr; ///< width × height bytes per row stride
    int lumaStride = 0;
    const std::uint8_t* chroma = nullptr; ///< interleaved Cb Cr at half resolution
    int chromaStride = 0;
    /// Whatever owns the planes (a pixel buffer, a vector); the encoder keeps it while it needs them.
    std::shared_ptr<const void> owner;

    /// The planes of a compositor buffer, which the frame keeps alive; none unless it is NV12.
    static std::optional<VideoFrame> from(const PixelBufferRef& buffer);
};

} // namespace divezuz
