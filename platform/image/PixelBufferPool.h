#pragma once
/// Recycles pixel buffers of one size and format so that a render loop does not allocate per frame;
/// it grows whenever every buffer is out.

#include "platform/image/ImageError.h"
#include "platform/image/PixelBuffer.h"

#include <expected>
#include <memory>
#include <mutex>
#include <vector>

namespace divezuz {

class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    /// Fails for sizes that are not positive, above 16384, or odd for NV12.
    static std::expected<std::shared_ptr<PixelBufferPool>, ImageError> make(int width, int height,
                                                                            PixelFormat format);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }

    /// A buffer nobody else holds; it comes back here when its last reference goes. Its attachments
    /// are reset to the defaults.
    PixelBufferRef createBuffer();
    /// Buffers made so far (in use or waiting).
    std::size_t allocatedCount() const;

    PixelBufferPool(int width, int height, PixelFormat format);

private:
    void recycle(PixelBuffer* buffer);

    int width_;
    int height_;
    PixelFormat format_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<PixelBuffer>> free_;
    std::size_t allocated_ = 0;
};

} // namespace divezuz
