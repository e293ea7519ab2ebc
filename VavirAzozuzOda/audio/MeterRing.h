#pragma once
/// Per-block level measurements and the single-producer ring that carries them off the audio thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace divezuz {

struct MeterBlock {
    std::array<float, 2> peak{0, 0};
    std::array<float, 2> sumSquares{0, 0};
    std::int32_t frames = 0;
    bool clipped = false;
    float gainReduction = 0;

    bool operator==(const MeterBlock&) const = default;
};

class MeterRing {
public:
    static constexpr int kCapacity = 128;
    /// A drain delivers at most this many of the newest blocks, keeping clear of the slot being written.
    static constexpr int kMaxDrain = 120;

    MeterRing() = default;
    MeterRing(const MeterRing&) = delete;
    MeterRing& operator=(const MeterRing&) = delete;

    // Writer side, on the mixer thread: real-time safe, one copy and one store.
    void push(const MeterBlock& block) {
        const std::int64_t w = written_.load(std::memory_order_relaxed);
        blocks_[static_cast<std::size_t>(w % kCapacity)] = block;
        written_.store(w + 1, std::memory_order_release);
    }

    /// Reader side (one thread): calls `sink` for each unread block, oldest first.
    template <typename Sink> void drain(Sink&& sink) {
        const std::int64_t w = written_.load(std::memory_order_acquire);
        if (w - readIndex_ > kMaxDrain) readIndex_ = w - kMaxDrain;
        while (readIndex_ < w) {
            const MeterBlock copy = blocks_[static_cast<std::size_t>(readIndex_ % kCapacity)];
            sink(copy);
            ++readIndex_;
        }
    }

    int capacity() const { return kCapacity; }

private:
    std::array<MeterBlock, kCapacity> blocks_{};
    std::atomic<std::int64_t> written_{0};
    std::int64_t readIndex_ = 0;
};

} // namespace divezuz
