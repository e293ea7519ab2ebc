#pragma once
/// Triple-buffered hand-off of a whole parameter record from one writer to the audio thread.

#include <array>
#include <atomic>
#include <optional>
#include <type_traits>

namespace divezuz {

template <typename Record> class RTParameters {
    static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_destructible_v<Record>,
                  "records crossing to the audio thread must be plain data");

public:
    explicit RTParameters(const Record& initial) : slots_{initial, initial, initial} {}
    RTParameters(const RTParameters&) = delete;
    RTParameters& operator=(const RTParameters&) = delete;

    /// Writers are serialised by the caller; the reader never waits for a write.
    void write(const Record& record) {
        slots_[back_] = record;
        const int previous = state_.exchange(back_ | kFresh, std::memory_order_seq_cst);
        back_ = previous & kIndexMask;
    }

    // Real-time safe: one load, and one exchange only when a record is waiting.
    std::optional<Record> take() {
        if ((state_.load(std::memory_order_acquire) & kFresh) == 0) return std::nullopt;
        const int previous = state_.exchange(front_, std::memory_order_acq_rel);
        front_ = previous & kIndexMask;
        return slots_[front_];
    }

private:
    static constexpr int kIndexMask = 3;
    static constexpr int kFresh = 4;

    std::array<Record, 3> slots_;
    std::atomic<int> state_{1};
    int back_ = 0;
    int front_ = 2;
};

} // namespace divezuz
