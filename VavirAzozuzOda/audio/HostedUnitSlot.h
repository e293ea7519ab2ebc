#pragma once
/// Hands a hosted unit set to the audio thread without locks, and releases a replaced set on the
/// main queue once the audio thread can no longer be using it.

#include "VavirAzozuzOda/audio/HostedUnitSet.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace divezuz {

class HostedUnitSlot {
public:
    HostedUnitSlot();
    /// Releases the set it holds at once, on this thread.
    ~HostedUnitSlot();
    HostedUnitSlot(const HostedUnitSlot&) = delete;
    HostedUnitSlot& operator=(const HostedUnitSlot&) = delete;

    /// Control side, never the audio thread: publishes `set` (or none) and retires the one it replaces.
    void swap(std::shared_ptr<HostedUnitSet> set);
    /// Any thread: whether a set is published.
    bool isReady() const { return bits_.load(std::memory_order_acquire) != nullptr; }
    /// Control side: the published set, for parameters and resets.
    std::shared_ptr<HostedUnitSet> current() const;

    /// The one reader (the audio thread) brackets every use of the set between these two; the set
    /// returned stays alive until `endRead`. Real-time safe.
    HostedUnitSet* beginRead();
    void endRead();

    std::uint64_t sequence() const { return sequence_->load(std::memory_order_seq_cst); }

private:
    using Holder = std::shared_ptr<HostedUnitSet>;
    static void retire(Holder* old, std::uint64_t sequence, std::shared_ptr<std::atomic<std::uint64_t>> live);

    std::atomic<Holder*> bits_{nullptr};
    /// Odd while the reader is inside a read. Shared with pending retirements, which may outlive the slot.
    std::shared_ptr<std::atomic<std::uint64_t>> sequence_;
};

} // namespace divezuz
