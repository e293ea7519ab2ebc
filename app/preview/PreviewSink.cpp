/*
 * Passes frames from the offering thread to the painting one through a single slot, gated by an
 * atomic flag: one offer wins it, and it stays set until markPainted or flush clears it.
 */
#include "app/preview/PreviewSink.h"

namespace divezuz::preview {

bool PreviewSink::offer(PreviewFrame frame) {
    bool expected = false;
    if (!pending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    {
        LockGuard lock(mutex_);
        latest_ = frame;
    }
    accepted_.fetch_add(1, std::memory_order_relaxed);
    LockGuard arrivalLock(arrivalMutex_);
    if (arrival_) {
        arrival_(frame);
    }
    return true;
}

std::optional<PreviewFrame> PreviewSink::latest() const {
    LockGuard lock(mutex_);
    return latest_;
}

void PreviewSink::close() {
    // offer holds this mutex for the whole callback, so taking it here waits out a call in
    // progress.
    LockGuard lock(arrivalMutex_);
    arrival_ = nullptr;
}

void PreviewSink::flush() {
    {
        LockGuard lock(mutex_);
        latest_.reset();
    }
    pending_.store(false, std::memory_order_release);
}

} // namespace divezuz::preview
