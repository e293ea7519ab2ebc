#include "VavirAzozuzOda/compositor/ShownScale.h"

#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {

std::uint32_t steps(double fraction, double perOne) {
    // Not a number, or nothing: drawn whole, the safe side.
    if (!(fraction > 0) || fraction >= 1) return std::uint32_t(perOne);
    return std::max<std::uint32_t>(1, std::uint32_t(std::ceil(fraction * perOne)));
}

void raise(std::atomic<std::uint32_t>& held, std::uint32_t value) {
    std::uint32_t now = held.load(std::memory_order_relaxed);
    while (now < value && !held.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
    }
}

/// One side of the held fraction: grown at once, shrunk to what was noted only once the larger has not
/// been asked for within `hold` ticks.
void follow(double noted, double& held, std::uint64_t& heldAt, std::uint64_t now, std::uint64_t hold) {
    if (noted >= held || now - heldAt > hold) {
        held = noted;
        heldAt = now;
    }
}

} // namespace

void ShownScale::note(double across, double up) {
    raise(across_, steps(across, kSteps));
    raise(up_, steps(up, kSteps));
}

ShownScale::Fraction ShownScale::take(std::uint64_t nowTicks) {
    const std::uint32_t across = across_.exchange(0, std::memory_order_relaxed);
    const std::uint32_t up = up_.exchange(0, std::memory_order_relaxed);
    const auto hold = std::uint64_t(kHoldSeconds * double(HostClock::ticksPerSecond));
    if (across == 0 && up == 0) {
        // No use drew it since the last picture: kept a while (the next is made before it is drawn);
        // then whole, so that a use that shows it again is never first given a small one.
        if (any_ && nowTicks - notedAt_ > hold) {
            any_ = false;
            held_ = {};
        }
        return held_;
    }
    // A side read as none was noted between the two reads: it keeps what it holds (whole at first).
    if (!any_) {
        held_ = {across != 0 ? double(across) / kSteps : 1, up != 0 ? double(up) / kSteps : 1};
        acrossAt_ = upAt_ = nowTicks;
        any_ = true;
    } else {
        if (across != 0) follow(double(across) / kSteps, held_.across, acrossAt_, nowTicks, hold);
        if (up != 0) follow(double(up) / kSteps, held_.up, upAt_, nowTicks, hold);
    }
    notedAt_ = nowTicks;
    return held_;
}

} // namespace divezuz
