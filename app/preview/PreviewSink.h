#pragma once
/// A preview renderer's inbox: one slot holding the newest frame and a pending flag. A frame offered
/// while the last one is still unpainted is dropped, so a slow view loses frames and the threads that
/// render never wait for it.

#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/image/PixelBuffer.h"
#include "platform/media/MediaTime.h"

#include <atomic>
#include <functional>
#include <optional>

namespace divezuz::preview {

struct PreviewFrame {
    PixelBufferRef buffer;
    MediaTime time;
};

class PreviewSink {
public:
    /// Called on the enqueue queue after a frame was accepted; the view prepares it there and asks
    /// for a paint. May be empty.
    using Arrival = std::function<void(const PreviewFrame&)>;

    explicit PreviewSink(Arrival arrival = {}) : arrival_(std::move(arrival)) {}

    /// Ready when the last accepted frame has been painted (or none came yet).
    bool isReadyForMoreData() const { return !pending_.load(std::memory_order_acquire); }

    /// Takes the frame unless one is still pending; true when it was taken.
    bool offer(PreviewFrame frame);

    /// The newest accepted frame, if any (it stays in the slot).
    std::optional<PreviewFrame> latest() const;

    /// The view painted the newest frame: the next one may come.
    void markPainted() { pending_.store(false, std::memory_order_release); }

    /// Forgets the slot and the pending flag (a renderer that failed starts over).
    void flush();

    /// No arrival callback runs once this returns: the view going away calls it first.
    void close();

    std::uint64_t acceptedCount() const { return accepted_.load(std::memory_order_relaxed); }
    std::uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    Mutex arrivalMutex_;
    Arrival arrival_ GUARDED_BY(arrivalMutex_);
    mutable Mutex mutex_;
    std::optional<PreviewFrame> latest_ GUARDED_BY(mutex_);
    std::atomic<bool> pending_{false};
    std::atomic<std::uint64_t> accepted_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace divezuz::preview
