/*
 * Adds up request costs under the key of one calendar day and starts again when the key changes.
 * Only record alters the counts; the queries compare the key of the given time with the stored one
 * and report nothing used when they differ, without resetting anything.
 */
#include "VavirAzozuzOda/services/QuotaMeter.h"

#include "platform/foundation/CalendarDay.h"

#include <algorithm>

namespace divezuz {

QuotaMeter::QuotaMeter(int dailyLimit)
    : dailyLimit_(dailyLimit),
      zone_(isKnownTimeZone(pacificZone) ? std::string(pacificZone) : std::string()) {}

// The transparent comparison lets cost look up a string_view without building a string.
const std::map<std::string, int, std::less<>>& QuotaMeter::costs() {
    static const std::map<std::string, int, std::less<>> table{
        {"liveBroadcasts.insert", 1},     {"liveBroadcasts.update", 1}, {"liveBroadcasts.bind", 1},
        {"liveBroadcasts.transition", 1}, {"liveBroadcasts.list", 1},   {"liveBroadcasts.delete", 1},
        {"liveStreams.insert", 1},        {"liveStreams.list", 1},      {"liveStreams.update", 1},
        {"liveStreams.delete", 1},        {"liveChatMessages.list", 5}, {"liveChatMessages.insert", 20},
        {"liveChatMessages.delete", 20},  {"videos.update", 50}};
    return table;
}

int QuotaMeter::cost(std::string_view method) {
    const auto& table = costs();
    auto it = table.find(method);
    return it == table.end() ? 1 : it->second;
}

std::string QuotaMeter::dayKey(Date instant) const {
    // An empty zone name falls back to the system's zone.
    const auto day = calendarDay(instant, zone_);
    return std::to_string(day.year) + "-" + std::to_string(day.month) + "-" + std::to_string(day.day);
}

int QuotaMeter::record(std::string_view method, Date now) {
    // Done before locking, as dayKey reads only the constant zone.
    const auto key = dayKey(now);
    std::lock_guard lock(lock_);
    if (day_ != key) {
        day_ = key;
        used_ = 0;
        calls_.clear();
    }
    used_ += cost(method);
    ++calls_[std::string(method)];
    return used_;
}

int QuotaMeter::used(Date now) const {
    const auto key = dayKey(now);
    std::lock_guard lock(lock_);
    return day_ == key ? used_ : 0;
}

int QuotaMeter::remaining(Date now) const {
    // Since record counts past the limit, the difference can be negative: 120 used of 100 gives 0,
    // not -20.
    return std::max(dailyLimit_ - used(now), 0);
}

bool QuotaMeter::wouldExceed(std::string_view method, Date now) const {
    // Reaching the limit exactly is allowed: with a limit of 100, a 20-unit call passes at 80 used
    // and exceeds at 81. Nothing is reserved, so another thread may record before the caller does.
    return used(now) + cost(method) > dailyLimit_;
}

std::map<std::string, int> QuotaMeter::calls() const {
    std::lock_guard lock(lock_);
    return calls_;
}

} // namespace divezuz
