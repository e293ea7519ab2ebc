/*
 * Limits how often events of one kind pass, remembering for each kind when one was last admitted.
 */
#include "app/model/EventThrottle.h"

namespace divezuz {

bool EventThrottle::admit(int kind, TimePoint now, std::chrono::nanoseconds interval) {
    auto [last, first] = lastAdmitted_.try_emplace(kind, now);
    if (first) return true;
    // A refused event leaves the stored time alone, so a steady stream still gets through once per
    // interval. A zero or negative interval admits everything.
    if (interval > std::chrono::nanoseconds::zero() && now - last->second < interval) return false;
    last->second = now;
    return true;
}

} // namespace divezuz
