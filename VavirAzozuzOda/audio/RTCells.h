#pragma once
/// Single-word cells that hand one setting or one request from control threads to the audio thread.

#include <atomic>
#include <bit>
#include <cstdint>

namespace divezuz {

/// A setting of a small type (a flag, an enumeration, a bit set) in one lock-free word; relaxed loads and
/// stores, each read whole.
template <typename T> class RTValue {
    static_assert(std::atomic<T>::is_always_lock_free, "a real-time cell must be lock-free");

public:
    explicit RTValue(T initial) : box_(initial) {}
    RTValue(const RTValue&) = delete;
    RTValue& operator=(const RTValue&) = delete;

    // Real-time safe: one relaxed load.
    T value() const { return box_.load(std::memory_order_relaxed); }
    void setValue(T v) { box_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> box_;
};

/// A signed integer setting; relaxed loads and stores, each read whole.
class RTInt {
public:
    explicit RTInt(std::int64_t initial = 0) : box_(initial) {}
    RTInt(const RTInt&) = delete;
    RTInt& operator=(const RTInt&) = delete;

    // Real-time safe: one relaxed load.
    std::int64_t value() const { return box_.load(std::memory_order_relaxed); }
    void setValue(std::int64_t v) { box_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> box_;
};

/// A Float setting kept as its IEEE bit pattern in one 32-bit word.
class RTFloat {
public:
    explicit RTFloat(float initial = 0) : bits_(std::bit_cast<std::uint32_t>(initial)) {}
    RTFloat(const RTFloat&) = delete;
    RTFloat& operator=(const RTFloat&) = delete;

    // Real-time safe: one relaxed load.
    float value() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    void setValue(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> bits_;
};

/// A Double setting kept as its IEEE bit pattern in one 64-bit word.
class RTDouble {
public:
    explicit RTDouble(double initial = 0) : bits_(std::bit_cast<std::uint64_t>(initial)) {}
    RTDouble(const RTDouble&) = delete;
    RTDouble& operator=(const RTDouble&) = delete;

    // Real-time safe: one relaxed load.
    double value() const { return std::bit_cast<double>(bits_.load(std::memory_order_relaxed)); }
    void setValue(double v) { bits_.store(std::bit_cast<std::uint64_t>(v), std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> bits_;
};

/// A one-shot flag raised by control code and consumed once by the audio thread.
class RTRequest {
public:
    RTRequest() = default;
    RTRequest(const RTRequest&) = delete;
    RTRequest& operator=(const RTRequest&) = delete;

    void request() { flag_.store(true, std::memory_order_seq_cst); }

    // Real-time safe. The plain load first keeps an idle flag free of read-modify-writes.
    bool take() {
        if (!flag_.load(std::memory_order_acquire)) return false;
        return flag_.exchange(false, std::memory_order_acq_rel);
    }

private:
    std::atomic<bool> flag_{false};
};

} // namespace divezuz
