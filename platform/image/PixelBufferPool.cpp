#include "platform/image/PixelBufferPool.h"

namespace divezuz {

namespace {

thread_local bool keepsReturns = false;

} // namespace

std::expected<std::shared_ptr<PixelBufferPool>, ImageError>
PixelBufferPool::make(int width, int height, PixelFormat format, std::size_t spares) {
    constexpr int maxSide = 16384;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return std::unexpected(ImageError{ImageError::Kind::invalidSize, width, height, {}});
    if (format == PixelFormat::nv12VideoRange && (width % 2 != 0 || height % 2 != 0))
        return std::unexpected(ImageError{ImageError::Kind::invalidSize, width, height, {}});
    return std::make_shared<PixelBufferPool>(width, height, format, spares);
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format, std::size_t spares)
    : width_(width), height_(height), format_(format), spareLimit_(spares) {
    LockGuard lock(mutex_);
    // Returns on a render thread push here; room made now keeps them from growing the list there.
    free_.reserve(spareLimit_ * 2 + 4);
}

void PixelBufferPool::keepReturnsOnThisThread() {
    keepsReturns = true;
}

PixelBufferRef PixelBufferPool::createBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        LockGuard lock(mutex_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        } else {
            ++allocated_;
        }
    }
    // Pooled buffers live long: pages of their own go back to the system when the pool lets one go.
    if (!buffer)
        buffer = std::make_unique<PixelBuffer>(width_, height_, format_, PixelBuffer::Storage::ownPages);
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
    std::vector<std::unique_ptr<PixelBuffer>> excess;
    {
        LockGuard lock(mutex_);
        free_.emplace_back(buffer);
        if (keepsReturns || free_.size() <= spareLimit_) return;
        // Only the oldest spares go: the newest came back warm.
        const auto cut = free_.begin() + std::ptrdiff_t(free_.size() - spareLimit_);
        excess.assign(std::make_move_iterator(free_.begin()), std::make_move_iterator(cut));
        free_.erase(free_.begin(), cut);
        allocated_ -= excess.size();
    }
    // Freed outside the lock: a render thread may be waiting for a buffer.
}

std::size_t PixelBufferPool::allocatedCount() const {
    LockGuard lock(mutex_);
    return allocated_;
}

std::size_t PixelBufferPool::spareCount() const {
    LockGuard lock(mutex_);
    return free_.size();
}

} // namespace divezuz
