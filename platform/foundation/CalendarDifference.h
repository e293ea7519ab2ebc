#pragma once
/// Whole calendar days between two instants on the wall clock of the system's time zone.

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>

namespace divezuz {

/// Days count only once the same wall-clock time is reached again (Gregorian calendar, the zone's
/// daylight-saving rules), so a span across a clock change still counts its days whole. Negative when
/// `to` lies before `from`; none when the calendar cannot tell. The zone is read at every call (TZ, else
/// the system's setting).
std::optional<std::int64_t> calendarDaysBetween(Date from, Date to);

} // namespace divezuz
