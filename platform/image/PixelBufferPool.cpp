#include "platform/image/PixelBufferPool.h"

namespace divezuz {

std::expected<std::shared_ptr<PixelBufferPool>, ImageError> PixelBufferPool::make(int width, int height,
                                                                                  PixelFormat format) {
    constexpr int maxSide = 16384;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return std::unexpected(ImageError{ImageError::Kind::invalidSize, width, height, {}});
    if (format == PixelFormat::nv12VideoRange && (width % 2 != 0 || height % 2 != 0))
        return std::unexpected(ImageError{ImageError::Kind::invalidSize, width, height, {}});
    return std::make_shared<PixelBufferPool>(width, height, format);
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format)
    : width_(width), height_(height), format_(format) {}

PixelBufferRef PixelBufferPool::createBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        } else {
            ++allocated_;
        }
    }
    if (!buffer) buffer = std::make_unique<PixelBuffer>(width_, height_, format_);
    buffer->attachments = ColorAttachments{};
    // The buffer may outlive the pool; then it is simply freed.
    std::weak_ptr<PixelBufferPool> weakPool = weak_from_this();
    return PixelBufferRef(buffer.release(), [weakPool](PixelBuffer* b) {
        if (auto pool = weakPool.lock())
            pool->recycle(b);
        else
            delete b;
    });
}

void PixelBufferPool::recycle(PixelBuffer* buffer) {
    std::lock_guard lock(mutex_);
    free_.emplace_back(buffer);
}

std::size_t PixelBufferPool::allocatedCount() const {
    std::lock_guard lock(mutex_);
    return allocated_;
}

} // namespace divezuz
