#pragma once
/// When a recording closes its file and starts the next part: after a duration, at a size, or never.

#include <cstdint>
#include <optional>

namespace divezuz {

struct SplitPolicy {
    enum class Kind { none, seconds, bytes };

    Kind kind = Kind::none;
    double seconds = 0;     ///< part length, for `seconds`
    std::int64_t bytes = 0; ///< part size limit, for `bytes`

    static SplitPolicy never() { return {}; }
    static SplitPolicy everySeconds(double seconds) { return {Kind::seconds, seconds, 0}; }
    static SplitPolicy everyBytes(std::int64_t bytes) { return {Kind::bytes, 0, bytes}; }

    /// A byte count from a floating-point number, truncated towards zero; nothing when the number is
    /// not above 0 or does not fit 64 bits (such a limit could never be reached anyway).
    static std::optional<std::int64_t> byteCount(double value);

    /// Only the payload of the policy's own kind counts.
    friend bool operator==(const SplitPolicy& a, const SplitPolicy& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::seconds) return a.seconds == b.seconds;
        if (a.kind == Kind::bytes) return a.bytes == b.bytes;
        return true;
    }
};

} // namespace divezuz
