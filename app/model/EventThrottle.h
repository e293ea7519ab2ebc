#pragma once
/// Lets an event of each kind through at most once per interval, for usage statistics that would
/// otherwise count every press of a held key.

#include <chrono>
#include <unordered_map>

namespace divezuz {

class EventThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// True when no event of `kind` was let through within `interval` before `now`; a zero interval
    /// always lets it through.
    bool admit(int kind, TimePoint now, std::chrono::nanoseconds interval);

private:
    std::unordered_map<int, TimePoint> lastAdmitted_;
};

} // namespace divezuz
