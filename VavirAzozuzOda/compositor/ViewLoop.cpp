#include "VavirAzozuzOda/compositor/ViewLoop.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ThreadRenderStorage.h"

#include <algorithm>

namespace divezuz {

void ViewLoop::pass() {
    RenderClock& clock = compositor_.clock();
    auto targets = compositor_.state()->targets;
    if (targets.empty()) {
        if (!nextDue_.empty()) {
            // No view is open: neither their pools nor what this thread kept for their next frames stay.
            compositor_.views_.keepOnly(targets);
            releaseThreadRenderStorage();
        }
        nextDue_.clear();
        clock.waitUntil(clock.now() + HostClock::ticks(kIdleSeconds));
        return;
    }
    std::uint64_t now = clock.now();
    std::uint64_t deadline = now + HostClock::ticks(kIdleSeconds);
    for (const auto& [target, demand] : targets) {
        std::uint64_t interval = HostClock::ticks(1.0 / double(demand.fps < 2 ? 1 : demand.fps));
        auto entry = nextDue_.find(target);
        std::uint64_t due = entry == nextDue_.end() ? now : entry->second;
        if (now >= due) {
            compositor_.renderTarget(target, demand.fps, demand.longSide);
            std::uint64_t finish = clock.now();
            // A target far behind renders once now and then keeps its own cadence: no burst.
            nextDue_[target] = std::max(due + interval, finish > interval ? finish - interval : 0);
            now = finish;
        }
        auto next = nextDue_.find(target);
        deadline = std::min(deadline, next == nextDue_.end() ? now : next->second);
    }
    // A view that closed lets its pool go, unless another view is drawn at its size.
    if (std::erase_if(nextDue_, [&](const auto& entry) { return !targets.contains(entry.first); }) > 0)
        compositor_.views_.keepOnly(targets);
    if (clock.now() < deadline) clock.waitUntil(deadline);
}

} // namespace divezuz
