#include "platform/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace divezuz {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

constexpr bool isLeapYear(std::int64_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

constexpr unsigned daysInMonth(std::int64_t y, unsigned m) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<unsigned> digits(std::size_t count) {
        if (text_.size() - pos_ < count) return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char ch = text_[pos_ + i];
            if (ch < '0' || ch > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(ch - '0');
        }
        pos_ += count;
        return value;
    }

    bool literal(char ch) {
        if (pos_ < text_.size() && text_[pos_] == ch) {
            ++pos_;
            return true;
        }
        return false;
    }

    std::optional<char> peek() const {
        if (pos_ < text_.size()) return text_[pos_];
        return std::nullopt;
    }
    void skip() { ++pos_; }
    bool atEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(sinceEpoch).count());
}

std::optional<Date> parseISO8601(std::string_view text) {
    Reader r(text);
    const auto year = r.digits(4);
    if (!year || !r.literal('-')) return std::nullopt;
    const auto month = r.digits(2);
    if (!month || !r.literal('-')) return std::nullopt;
    const auto day = r.digits(2);
    if (!day || !r.literal('T')) return std::nullopt;
    const auto hour = r.digits(2);
    if (!hour || !r.literal(':')) return std::nullopt;
    const auto minute = r.digits(2);
    if (!minute || !r.literal(':')) return std::nullopt;
    const auto second = r.digits(2);
    if (!second) return std::nullopt;

    double fraction = 0;
    if (r.literal('.')) {
        // One division at the end keeps ".1" as close to 0.1 as a double can be; digits past
        // the 18th are below any double's resolution and are read but ignored.
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        std::size_t count = 0;
        while (r.peek() && *r.peek() >= '0' && *r.peek() <= '9') {
            if (count < 18) {
                numerator = numerator * 10 + (*r.peek() - '0');
                denominator *= 10;
            }
            ++count;
            r.skip();
        }
        if (count == 0) return std::nullopt;
        fraction = static_cast<double>(numerator) / static_cast<double>(denominator);
    }

    std::int64_t offsetSeconds = 0;
    if (!r.literal('Z')) {
        int sign = 0;
        if (r.literal('+'))
            sign = 1;
        else if (r.literal('-'))
            sign = -1;
        else
            return std::nullopt;
        const auto offHour = r.digits(2);
        if (!offHour || !r.literal(':')) return std::nullopt;
        const auto offMinute = r.digits(2);
        if (!offMinute || *offHour > 23 || *offMinute > 59) return std::nullopt;
        offsetSeconds = sign * static_cast<std::int64_t>(*offHour * 3600 + *offMinute * 60);
    }
    if (!r.atEnd()) return std::nullopt;

    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;

    const std::int64_t unixSeconds = daysFromCivil(*year, *month, *day) * secondsPerDay + *hour * 3600 +
                                     *minute * 60 + *second - offsetSeconds;
    // Subtract the reference offset in integers so the fraction keeps its full precision.
    const std::int64_t sinceReference = unixSeconds - static_cast<std::int64_t>(Date::unixReferenceOffset);
    return Date{static_cast<double>(sinceReference) + fraction};
}

std::string formatISO8601(Date date, bool fractionalSeconds) {
    const double t = date.unixTime();
    // About ±31 million years: far outside any date we write, and safely inside int64 milliseconds.
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return {};

    std::int64_t wholeSeconds = 0;
    std::int64_t millis = 0;
    if (fractionalSeconds) {
        const auto totalMillis = static_cast<std::int64_t>(std::floor(t * 1000.0 + 0.5));
        wholeSeconds = totalMillis >= 0 ? totalMillis / 1000 : (totalMillis - 999) / 1000;
        millis = totalMillis - wholeSeconds * 1000;
    } else {
        wholeSeconds = static_cast<std::int64_t>(std::floor(t));
    }
    const std::int64_t days =
        wholeSeconds >= 0 ? wholeSeconds / secondsPerDay : (wholeSeconds - secondsPerDay + 1) / secondsPerDay;
    const std::int64_t secondOfDay = wholeSeconds - days * secondsPerDay;
    const Civil c = civilFromDays(days);
    const auto hh = secondOfDay / 3600;
    const auto mm = secondOfDay / 60 % 60;
    const auto ss = secondOfDay % 60;
    if (fractionalSeconds)
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, hh, mm, ss,
                           millis);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, hh, mm, ss);
}

} // namespace divezuz
