#pragma once
/// A render clock on virtual time for tests that drive a canvas pass by pass: waits jump to their
/// deadline, plus whatever lateness the test staged for the next wake-up. Rendering takes no time.

#include "VavirAzozuzOda/compositor/RenderClock.h"

#include <algorithm>
#include <cstdint>
#include <deque>

namespace divezuz::testing {

inline constexpr std::uint64_t kSecond = 1'000'000'000;

class VirtualClock final : public RenderClock {
public:
    std::uint64_t ticks = 10 * kSecond;
    std::deque<std::uint64_t> lateWakeUps;

    std::uint64_t now() override { return ticks; }
    void waitUntil(std::uint64_t deadline) override {
        ticks = std::max(ticks, deadline);
        if (!lateWakeUps.empty()) {
            ticks += lateWakeUps.front();
            lateWakeUps.pop_front();
        }
    }
};

} // namespace divezuz::testing
