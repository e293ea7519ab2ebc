#pragma once
/// The clock the compositor's threads pace themselves on. The host clock in the studio; tests hand
/// in a clock of their own so that late wake-ups can be staged on virtual time.

#include <cstdint>
#include <memory>

namespace divezuz {

class RenderClock {
public:
    virtual ~RenderClock() = default;
    /// Host ticks (nanoseconds).
    virtual std::uint64_t now() = 0;
    /// Blocks until the clock reaches `ticks` (absolute).
    virtual void waitUntil(std::uint64_t ticks) = 0;

    /// The monotonic host clock with absolute waits.
    static std::shared_ptr<RenderClock> host();
};

} // namespace divezuz
