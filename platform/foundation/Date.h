#pragma once

/// A point in time as seconds since 2001-01-01 00:00:00 UTC, with ISO 8601 text helpers.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct Date {
    /// Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr double unixReferenceOffset = 978307200.0;

    double timeIntervalSinceReferenceDate = 0;

    static Date now();
    static constexpr Date fromUnix(double unixSeconds) { return Date{unixSeconds - unixReferenceOffset}; }
    constexpr double unixTime() const { return timeIntervalSinceReferenceDate + unixReferenceOffset; }

    constexpr Date addingTimeInterval(double seconds) const {
        return Date{timeIntervalSinceReferenceDate + seconds};
    }
    constexpr double timeIntervalSince(Date other) const {
        return timeIntervalSinceReferenceDate - other.timeIntervalSinceReferenceDate;
    }

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

/// Reads "YYYY-MM-DDTHH:MM:SS", optionally with a fraction (".5", ".123456"), followed by "Z" or a
/// "+hh:mm" / "-hh:mm" offset. Every field is range-checked (including the days of the month);
/// anything else, including surrounding whitespace, is refused.
std::optional<Date> parseISO8601(std::string_view text);

/// "YYYY-MM-DDTHH:MM:SSZ" in UTC; with `fractionalSeconds`, milliseconds are added
/// ("…:SS.sssZ"). Dates that are not finite or lie beyond any calendar year format as "".
std::string formatISO8601(Date date, bool fractionalSeconds = false);

} // namespace divezuz
