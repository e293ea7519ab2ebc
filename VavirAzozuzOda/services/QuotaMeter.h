#pragma once
/// The local count of YouTube API units spent per Pacific calendar day; it counts, it never refuses.

#include "platform/foundation/Date.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace divezuz {

/// Any thread may use it. `now` is always the caller's; the meter reads no clock.
class QuotaMeter {
public:
    static constexpr std::string_view pacificZone = "America/Los_Angeles";

    explicit QuotaMeter(int dailyLimit);

    static const std::map<std::string, int, std::less<>>& costs();
    /// The table's units, 1 for a method it does not name.
    static int cost(std::string_view method);

    /// Counts one request (even past the limit) and returns the units used on `now`'s day.
    int record(std::string_view method, Date now);
    int used(Date now) const;
    int remaining(Date now) const;
    bool wouldExceed(std::string_view method, Date now) const;
    /// The counts of the day last recorded, whatever day `now` is.
    std::map<std::string, int> calls() const;
    int dailyLimit() const { return dailyLimit_; }

    /// "year-month-day" without leading zeros, in the meter's zone.
    std::string dayKey(Date instant) const;

private:
    const int dailyLimit_;
    const std::string zone_;
    mutable std::mutex lock_;
    std::string day_;                  // guarded by lock_
    int used_ = 0;                     // guarded by lock_
    std::map<std::string, int> calls_; // guarded by lock_
};

} // namespace divezuz
