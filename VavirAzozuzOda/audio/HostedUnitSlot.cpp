#include "VavirAzozuzOda/audio/HostedUnitSlot.h"

#include "VavirAzozuzOda/audio/HostingMainQueue.h"

#include <chrono>

namespace divezuz {

HostedUnitSlot::HostedUnitSlot() : sequence_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

HostedUnitSlot::~HostedUnitSlot() {
    delete bits_.exchange(nullptr, std::memory_order_seq_cst);
}

std::shared_ptr<HostedUnitSet> HostedUnitSlot::current() const {
    Holder* holder = bits_.load(std::memory_order_acquire);
    return holder ? *holder : nullptr;
}

void HostedUnitSlot::swap(std::shared_ptr<HostedUnitSet> set) {
    Holder* fresh = set ? new Holder(std::move(set)) : nullptr;
    Holder* old = bits_.exchange(fresh, std::memory_order_seq_cst);
    const std::uint64_t q = sequence_->load(std::memory_order_seq_cst);
    if (old) retire(old, q, sequence_);
}

void HostedUnitSlot::retire(Holder* old, std::uint64_t q, std::shared_ptr<std::atomic<std::uint64_t>> live) {
    // Even: the reader was outside a read at the exchange. Moved on: the read under way has ended,
    // and any later read already saw the new set.
    HostingMainQueue::get().post([old, q, live = std::move(live)]() mutable {
        if (q % 2 == 0 || live->load(std::memory_order_seq_cst) != q) {
            delete old;
            return;
        }
        HostingMainQueue::get().postAfter(std::chrono::milliseconds(2),
                                          [old, q, live]() mutable { retire(old, q, std::move(live)); });
    });
}

// Real-time: two atomic operations.
HostedUnitSet* HostedUnitSlot::beginRead() {
    sequence_->fetch_add(1, std::memory_order_seq_cst);
    Holder* holder = bits_.load(std::memory_order_seq_cst);
    return holder ? holder->get() : nullptr;
}

// Real-time.
void HostedUnitSlot::endRead() {
    sequence_->fetch_add(1, std::memory_order_seq_cst);
}

} // namespace divezuz
