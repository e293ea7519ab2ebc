#include "platform/foundation/RelativeDateText.h"

#include <cmath>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace divezuz {

std::string relativeDateText(Date date, Date now) {
    const double seconds = date.timeIntervalSince(now);
    const double span = std::fabs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
        {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    double count = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& u : units) {
        if (span >= u.seconds) {
            count = std::floor(span / u.seconds);
            unit = u.unit;
            break;
        }
    }
    if (unit == UDAT_REL_UNIT_SECOND) count = std::floor(span);
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getEnglish(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    formatter.format(seconds < 0 ? -count : count, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace divezuz
