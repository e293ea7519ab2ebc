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

    // Writer side, on the mixer thread: real-time safe, a handful of stores, no lock.
    void push(const MeterBlock& block) {
        const std::int64_t w = written_.load(std::memory_order_relaxed);
        // The block this slot held stops being readable before any of it is replaced: the slot's
        // release stores carry this along to a reader that sees any new value.
        oldest_.store(w + 1 - kCapacity, std::memory_order_relaxed);
        Slot& slot = slots_[static_cast<std::size_t>(w % kCapacity)];
        for (std::size_t c = 0; c < 2; ++c) {
            slot.peak[c].store(block.peak[c], std::memory_order_release);
            slot.sumSquares[c].store(block.sumSquares[c], std::memory_order_release);
        }
        slot.frames.store(block.frames, std::memory_order_release);
        slot.clipped.store(block.clipped, std::memory_order_release);
        slot.gainReduction.store(block.gainReduction, std::memory_order_release);
        written_.store(w + 1, std::memory_order_release);
    }

    /// Reader side (one thread): calls `sink` for each unread block, oldest first. A block the writer
    /// began to replace while it was copied is dropped, never delivered torn.
    template <typename Sink> void drain(Sink&& sink) {
        const std::int64_t w = written_.load(std::memory_order_acquire);
        if (w - readIndex_ > kMaxDrain) readIndex_ = w - kMaxDrain;
        for (; readIndex_ < w; ++readIndex_) {
            const Slot& slot = slots_[static_cast<std::size_t>(readIndex_ % kCapacity)];
            MeterBlock copy;
            for (std::size_t c = 0; c < 2; ++c) {
                copy.peak[c] = slot.peak[c].load(std::memory_order_acquire);
                copy.sumSquares[c] = slot.sumSquares[c].load(std::memory_order_acquire);
            }
            copy.frames = slot.frames.load(std::memory_order_acquire);
            copy.clipped = slot.clipped.load(std::memory_order_acquire);
            copy.gainReduction = slot.gainReduction.load(std::memory_order_acquire);
            if (readIndex_ < oldest_.load(std::memory_order_relaxed)) continue;
            sink(copy);
        }
    }

    int capacity() const { return kCapacity; }

private:
    /// One block as atomics: the writer may be replacing a slot while the reader copies it, and that
    /// overlap must not be a data race (the copy is then dropped). On x86 these are plain moves.
    struct Slot {
        std::array<std::atomic<float>, 2> peak{};
        std::array<std::atomic<float>, 2> sumSquares{};
        std::atomic<std::int32_t> frames{0};
        std::atomic<bool> clipped{false};
        std::atomic<float> gainReduction{0};
    };

    std::array<Slot, kCapacity> slots_{};
    std::atomic<std::int64_t> written_{0};
    /// The oldest block whose slot the writer has not begun to replace.
    std::atomic<std::int64_t> oldest_{1 - kCapacity};
    std::int64_t readIndex_ = 0;
};

} // namespace divezuz
