#pragma once
/// A fixed-size single-producer, single-consumer ring of length-prefixed messages, for the plug-in
/// worker's requests and responses between the audio thread and the worker thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace divezuz {

class Lv2MessageRing {
public:
    /// `capacity` is a power of two.
    explicit Lv2MessageRing(std::size_t capacity)
        : capacity_(capacity), mask_(capacity - 1), bytes_(new std::byte[capacity]()) {}
    Lv2MessageRing(const Lv2MessageRing&) = delete;
    Lv2MessageRing& operator=(const Lv2MessageRing&) = delete;

    /// Producer side; real-time safe. False when the message does not fit, which leaves the ring as it was.
    bool write(const void* data, std::uint32_t size) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (capacity_ - (head - tail) < sizeof(size) + size) return false;
        copyIn(head, &size, sizeof(size));
        copyIn(head + sizeof(size), data, size);
        head_.store(head + sizeof(size) + size, std::memory_order_release);
        return true;
    }

    /// Consumer side; real-time safe. Copies the oldest message into `buffer`, which holds
    /// `capacity()` bytes, and sets `size`; false when none is waiting.
    bool read(void* buffer, std::uint32_t& size) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        if (head == tail) return false;
        copyOut(tail, &size, sizeof(size));
        copyOut(tail + sizeof(size), buffer, size);
        tail_.store(tail + sizeof(size) + size, std::memory_order_release);
        return true;
    }

    std::size_t capacity() const { return capacity_; }

    bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    void copyIn(std::size_t at, const void* from, std::size_t n) {
        const std::size_t start = at & mask_, first = std::min(n, capacity_ - start);
        std::memcpy(bytes_.get() + start, from, first);
        std::memcpy(bytes_.get(), static_cast<const std::byte*>(from) + first, n - first);
    }
    void copyOut(std::size_t at, void* to, std::size_t n) const {
        const std::size_t start = at & mask_, first = std::min(n, capacity_ - start);
        std::memcpy(to, bytes_.get() + start, first);
        std::memcpy(static_cast<std::byte*>(to) + first, bytes_.get(), n - first);
    }

    const std::size_t capacity_;
    const std::size_t mask_;
    std::unique_ptr<std::byte[]> bytes_;
    std::atomic<std::size_t> head_{0}; // written by the producer only
    std::atomic<std::size_t> tail_{0}; // written by the consumer only
};

} // namespace divezuz
