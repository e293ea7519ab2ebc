#pragma once
/// Recycles pixel buffers of one size and format so that a render loop does not allocate per frame;
/// it grows whenever every buffer is out, and keeps only a few spares once they come back.

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/image/ImageError.h"
#include "platform/image/PixelBuffer.h"

#include <expected>
#include <memory>
#include <vector>

namespace divezuz {

class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    /// Spare buffers a pool keeps by default: enough for the usual swing of frames out at once (the one
    /// shown, the one drawn, an encoder's short queue), not the seconds of frames a queue that fell
    /// behind held.
    static constexpr std::size_t kSpares = 4;

    /// Fails for sizes that are not positive, above 16384, or odd for NV12. At most `spares` buffers
    /// wait in the pool; the rest are freed as they come back.
    static std::expected<std::shared_ptr<PixelBufferPool>, ImageError>
    make(int width, int height, PixelFormat format, std::size_t spares = kSpares);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    std::size_t spareLimit() const { return spareLimit_; }

    /// A buffer nobody else holds; it comes back here when its last reference goes. Its attachments
    /// are reset to the defaults; its bytes, and the drawn stamp that says which frame they are, stay
    /// as they were. Allocates only when no spare waits.
    PixelBufferRef createBuffer();
    /// Buffers alive now (in use or waiting).
    std::size_t allocatedCount() const;
    /// Buffers waiting to be lent.
    std::size_t spareCount() const;

    /// For a thread whose every pass must keep from freeing memory (a canvas render thread): the
    /// buffers whose last reference it drops are kept whatever the bound, and the next buffer that
    /// comes back on another thread (an encoder's, which holds the frames of a burst) lets the
    /// excess go.
    static void keepReturnsOnThisThread();

    PixelBufferPool(int width, int height, PixelFormat format, std::size_t spares = kSpares);

private:
    void recycle(PixelBuffer* buffer);

    int width_;
    int height_;
    PixelFormat format_;
    std::size_t spareLimit_;
    mutable Mutex mutex_;
    std::vector<std::unique_ptr<PixelBuffer>> free_ GUARDED_BY(mutex_);
    std::size_t allocated_ GUARDED_BY(mutex_) = 0;
};

} // namespace divezuz
