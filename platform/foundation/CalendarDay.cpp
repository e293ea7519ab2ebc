#include "platform/foundation/CalendarDay.h"

#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace divezuz {

namespace {

std::unique_ptr<icu::TimeZone> zone(std::string_view zoneID) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(zoneID.data(), static_cast<int32_t>(zoneID.size())))));
    if (!tz || *tz == icu::TimeZone::getUnknown()) tz.reset(icu::TimeZone::createDefault());
    return tz;
}

} // namespace

bool isKnownTimeZone(std::string_view zoneID) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(zoneID.data(), static_cast<int32_t>(zoneID.size())))));
    return tz && *tz != icu::TimeZone::getUnknown();
}

CalendarDay calendarDay(Date instant, std::string_view zoneID) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone(zoneID).release(), status);
    if (U_FAILURE(status)) return {};
    calendar.setTime(instant.unixTime() * 1000.0, status);
    CalendarDay day;
    day.year = calendar.get(UCAL_YEAR, status);
    day.month = calendar.get(UCAL_MONTH, status) + 1;
    day.day = calendar.get(UCAL_DATE, status);
    if (calendar.get(UCAL_ERA, status) == 0) day.year = 1 - day.year; // BC years, astronomically numbered
    return U_FAILURE(status) ? CalendarDay{} : day;
}

} // namespace divezuz
