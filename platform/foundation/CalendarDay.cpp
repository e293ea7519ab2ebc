#include "platform/foundation/CalendarDay.h"

#include <cmath>
#include <date/tz.h>
#include <string>

namespace divezuz {

namespace {

/// The named zone, else the system's, else UTC; the zone database (tzdata) is read once per process.
const date::time_zone* zone(std::string_view zoneID) {
    try {
        return date::locate_zone(std::string(zoneID));
    } catch (const std::exception&) {
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
    }
    return nullptr;
}

} // namespace

bool isKnownTimeZone(std::string_view zoneID) {
    try {
        return date::locate_zone(std::string(zoneID)) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

CalendarDay calendarDay(Date instant, std::string_view zoneID) {
    using namespace std::chrono;
    const sys_seconds utc{seconds{static_cast<long long>(std::floor(instant.unixTime()))}};
    const auto* tz = zone(zoneID);
    const auto local = tz ? tz->to_local(utc).time_since_epoch() : utc.time_since_epoch();
    const date::year_month_day ymd{date::floor<date::days>(date::local_seconds{local})};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

} // namespace divezuz
