#pragma once
/// The calendar day an instant falls on in a named time zone (Gregorian, with that zone's daylight-saving
/// rules).

#include "platform/foundation/Date.h"

#include <string_view>

namespace divezuz {

struct CalendarDay {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

/// `zoneID` is an IANA name such as "America/Los_Angeles"; an unknown name falls back to the system's zone.
CalendarDay calendarDay(Date instant, std::string_view zoneID);

/// Whether the zone database knows `zoneID`.
bool isKnownTimeZone(std::string_view zoneID);

} // namespace divezuz
