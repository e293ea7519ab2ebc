#pragma once
/// The pacing of the views thread: every wanted view target at its own demanded rate, one thread for
/// all of them, never more often than asked and never sleeping longer than 50 ms.

#include "VavirAzozuzOda/compositor/RenderTarget.h"

#include <cstdint>
#include <map>

namespace divezuz {

class Compositor;

class ViewLoop {
public:
    static constexpr double kIdleSeconds = 0.05;

    explicit ViewLoop(Compositor& compositor) : compositor_(compositor) {}

    /// Renders every target that is due, then waits for the earliest next due time.
    void pass();
    const std::map<RenderTarget, std::uint64_t>& nextDue() const { return nextDue_; }

private:
    Compositor& compositor_;
    std::map<RenderTarget, std::uint64_t> nextDue_;
};

} // namespace divezuz
