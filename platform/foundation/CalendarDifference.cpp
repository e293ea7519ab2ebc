#include "platform/foundation/CalendarDifference.h"

#include <cmath>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace divezuz {

std::optional<std::int64_t> calendarDaysBetween(Date from, Date to) {
    if (!std::isfinite(from.unixTime()) || !std::isfinite(to.unixTime())) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Detected afresh rather than ICU's cached default, so a changed zone is seen without a restart.
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::detectHostTimeZone(), status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar->setTime(from.unixTime() * 1000.0, status);
    const auto days = calendar->fieldDifference(to.unixTime() * 1000.0, UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return days;
}

} // namespace divezuz
