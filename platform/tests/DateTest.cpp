/*
 * Covers Date arithmetic and the conversion to and from ISO 8601 text. A Date holds seconds since
 * the start of 2001 in UTC, as a double that may be negative or fractional. The tables run
 * parseISO8601 and formatISO8601 separately over fixed texts and values, and the last test sends
 * values through both in turn.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace divezuz;

TEST(Date, UnixConversionUsesReferenceDate) {
    EXPECT_EQ(Date::fromUnix(978307200).timeIntervalSinceReferenceDate, 0);
    // The two epochs lie 978307200 seconds apart, so Unix time 0 is a negative interval here.
    EXPECT_EQ(Date::fromUnix(0).timeIntervalSinceReferenceDate, -978307200);
    EXPECT_EQ(Date{12.5}.unixTime(), 978307212.5);
    EXPECT_LT(Date{1}, Date{2});
    EXPECT_EQ(Date{3}.addingTimeInterval(-1.5), Date{1.5});
    EXPECT_EQ(Date{10}.timeIntervalSince(Date{4}), 6);
}

TEST(Date, NowIsAfterReferenceDateAndBehindNoLaterCall) {
    const Date first = Date::now();
    const Date second = Date::now();
    // 2020-01-01 is a safe lower bound for any machine running this.
    EXPECT_GT(first.timeIntervalSinceReferenceDate, 599616000);
    // The second reading may be up to one second earlier than the first, which leaves room for a
    // clock that is set back between the calls.
    EXPECT_LE(first.timeIntervalSince(second), 1.0);
}

TEST(Date, ParsesValidTexts) {
    struct Case {
        std::string_view text;
        double expected;
    };
    // An offset is subtracted to reach UTC: 14:34:56+02:00 and 07:04:56-05:30 both mean 12:34:56Z.
    // Fractions may have any of the lengths shown, and digits beyond a double's precision are
    // rounded, not refused. The year 2000 has a 29 February because it is divisible by 400.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 0},
        {"2024-02-29T12:34:56Z", 730902896},
        {"2024-02-29T14:34:56+02:00", 730902896},
        {"2024-02-29T07:04:56-05:30", 730902896},
        {"2001-01-01T00:00:00.5Z", 0.5},
        {"2001-01-01T00:00:00.125Z", 0.125},
        {"2001-01-01T00:00:00.000001Z", 0.000001},
        {"2001-01-01T00:00:00.1234567890123456789Z", 0.12345678901234568},
        {"1969-12-31T23:59:59Z", -978307201},
        {"2100-03-01T00:00:00Z", 3129235200},
        {"2000-02-29T00:00:00Z", -978307200 + 951782400},
        {"2001-01-01T00:30:00+00:30", 0},
    };
    for (const auto& c : cases) {
        const auto date = parseISO8601(c.text);
        // Stops the test on a failed parse, as the next line dereferences the optional.
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(date->timeIntervalSinceReferenceDate, c.expected) << c.text;
    }
}

TEST(Date, RejectsMalformedOrOutOfRangeTexts) {
    // The whole text has to match, so stray characters at either end are refused too. Fields are
    // checked against the calendar and not carried over: 31 April does not become 1 May, and
    // second 60 is not accepted.
    const std::string_view bad[] = {
        "",
        "2001-01-01",                // no time
        "2001-01-01T00:00:00",       // no zone
        "2001-01-01 00:00:00Z",      // space separator
        "2001-01-01t00:00:00z",      // lower-case designators
        "2001-1-01T00:00:00Z",       // short field
        "2001-13-01T00:00:00Z",      // month
        "2001-00-01T00:00:00Z",      // month
        "2001-02-29T00:00:00Z",      // not a leap year
        "2100-02-29T00:00:00Z",      // century is not a leap year
        "2001-04-31T00:00:00Z",      // April has 30 days
        "2001-01-00T00:00:00Z",      // day zero
        "2001-01-01T24:00:00Z",      // hour
        "2001-01-01T00:60:00Z",      // minute
        "2001-01-01T00:00:60Z",      // second
        "2001-01-01T00:00:00.Z",     // empty fraction
        "2001-01-01T00:00:00+0100",  // offset without colon
        "2001-01-01T00:00:00+01",    // short offset
        "2001-01-01T00:00:00+24:00", // offset hour
        "2001-01-01T00:00:00+01:60", // offset minute
        "2001-01-01T00:00:00Z ",     // trailing space
        " 2001-01-01T00:00:00Z",     // leading space
        "2001-01-01T00:00:00ZZ",     // trailing junk
        "+2001-01-01T00:00:00Z",     // signed year
    };
    for (const auto text : bad)
        EXPECT_FALSE(parseISO8601(text).has_value()) << text;
}

TEST(Date, FormatsInUtcWithZ) {
    struct Case {
        double seconds;
        bool fractional;
        std::string_view expected;
    };
    // Without a fraction the value is floored: -0.25 belongs to the last second of 2000, where
    // cutting towards zero would give midnight. With a fraction it is rounded to milliseconds
    // first, so 59.9996 becomes 60.000 and moves on to the next minute.
    const Case cases[] = {
        {0, false, "2001-01-01T00:00:00Z"},
        {730902896, false, "2024-02-29T12:34:56Z"},
        {730902896.999, false, "2024-02-29T12:34:56Z"}, // whole seconds truncate
        {-978307201, false, "1969-12-31T23:59:59Z"},
        {-0.25, false, "2000-12-31T23:59:59Z"}, // before the reference date rounds down
        {0.5, true, "2001-01-01T00:00:00.500Z"},
        {-0.25, true, "2000-12-31T23:59:59.750Z"},
        {59.9996, true, "2001-01-01T00:01:00.000Z"}, // millisecond rounding carries
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatISO8601(Date{c.seconds}, c.fractional), c.expected) << c.seconds;
    // A value that is not finite has no calendar date and gives empty text, which parseISO8601
    // refuses.
    EXPECT_EQ(formatISO8601(Date{std::numeric_limits<double>::quiet_NaN()}), "");
    EXPECT_EQ(formatISO8601(Date{std::numeric_limits<double>::infinity()}), "");
}

TEST(Date, FormatAndParseRoundTrip) {
    // These are whole seconds, because the default format drops any fraction.
    for (const double seconds : {0.0, 1.0, -1.0, 86399.0, 730902896.0, -978307200.0, 3129235200.0}) {
        EXPECT_EQ(parseISO8601(formatISO8601(Date{seconds})), Date{seconds}) << seconds;
    }
    // 12.25 is exact both in binary and in three decimals, so plain equality holds.
    EXPECT_EQ(parseISO8601(formatISO8601(Date{12.25}, true)), Date{12.25});
}
