#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace divezuz {

namespace {

using Int128 = __int128;

constexpr Int128 int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Int128 int64Min = std::numeric_limits<std::int64_t>::min();

// numerator / denominator rounded as asked; denominator > 0.
Int128 divideRounding(Int128 numerator, Int128 denominator, MediaTimeRounding rounding, bool& exact) {
    Int128 quotient = numerator / denominator; // truncates toward zero
    const Int128 remainder = numerator % denominator;
    exact = remainder == 0;
    if (exact) return quotient;
    const bool negative = numerator < 0;
    const Int128 awayStep = negative ? -1 : 1;
    switch (rounding) {
    case MediaTimeRounding::HalfAwayFromZero: {
        const Int128 twiceRemainder = (remainder < 0 ? -remainder : remainder) * 2;
        if (twiceRemainder >= denominator) quotient += awayStep;
        break;
    }
    case MediaTimeRounding::TowardZero:
        break;
    case MediaTimeRounding::AwayFromZero:
        quotient += awayStep;
        break;
    case MediaTimeRounding::TowardPositiveInfinity:
        if (!negative) quotient += 1;
        break;
    case MediaTimeRounding::TowardNegativeInfinity:
        if (negative) quotient -= 1;
        break;
    }
    return quotient;
}

MediaTime fromWide(Int128 value, std::int32_t timescale, std::uint32_t extraFlags) {
    if (value > int64Max) return MediaTime::positiveInfinity();
    if (value < int64Min) return MediaTime::negativeInfinity();
    return MediaTime{static_cast<std::int64_t>(value), timescale, MediaTime::Valid | extraFlags};
}

int timeRank(const MediaTime& t) {
    if (!t.isValid()) return 4;
    if (t.isIndefinite()) return 3;
    if (t.isPositiveInfinity()) return 2;
    if (t.isNegativeInfinity()) return 0;
    return 1;
}

// Sum of two numeric times (rhsSign = -1 subtracts). Uses the least common multiple of the
// timescales so that mixing, say, 600 and 48000 never drifts; only when that multiple does not
// fit a timescale does the result fall back to the finer of the two, rounded.
MediaTime addNumeric(const MediaTime& lhs, const MediaTime& rhs, int rhsSign) {
    const std::uint32_t rounded = (lhs.flags | rhs.flags) & MediaTime::HasBeenRounded;
    const std::int64_t common = std::lcm<std::int64_t, std::int64_t>(lhs.timescale, rhs.timescale);
    if (common <= MediaTime::maxTimescale) {
        const Int128 sum = Int128{lhs.value} * (common / lhs.timescale) +
                           rhsSign * (Int128{rhs.value} * (common / rhs.timescale));
        return fromWide(sum, static_cast<std::int32_t>(common), rounded);
    }
    const std::int32_t target = std::max(lhs.timescale, rhs.timescale);
    // Exact sum over lhs.timescale * rhs.timescale, then one rounding into the target.
    const Int128 numerator =
        Int128{lhs.value} * rhs.timescale + rhsSign * (Int128{rhs.value} * lhs.timescale);
    const Int128 denominator = Int128{lhs.timescale} * rhs.timescale;
    bool exact = true;
    const Int128 v =
        divideRounding(numerator * target, denominator, MediaTimeRounding::HalfAwayFromZero, exact);
    return fromWide(v, target, rounded | (exact ? 0u : MediaTime::HasBeenRounded));
}

MediaTime addSpecial(const MediaTime& lhs, const MediaTime& rhs, int rhsSign) {
    if (!lhs.isValid() || !rhs.isValid()) return MediaTime::invalid();
    if (lhs.isIndefinite() || rhs.isIndefinite()) return MediaTime::indefinite();
    const int lhsInf = lhs.isPositiveInfinity() ? 1 : lhs.isNegativeInfinity() ? -1 : 0;
    const int rhsInf = (rhs.isPositiveInfinity() ? 1 : rhs.isNegativeInfinity() ? -1 : 0) * rhsSign;
    if (lhsInf != 0 && rhsInf != 0 && lhsInf != rhsInf) return MediaTime::indefinite();
    const int direction = lhsInf != 0 ? lhsInf : rhsInf;
    if (direction > 0) return MediaTime::positiveInfinity();
    if (direction < 0) return MediaTime::negativeInfinity();
    return addNumeric(lhs, rhs, rhsSign);
}

} // namespace

MediaTime MediaTime::makeWithSeconds(double seconds, std::int32_t preferredTimescale) {
    if (preferredTimescale <= 0 || std::isnan(seconds)) return invalid();
    if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();
    const double scaled = std::round(seconds * preferredTimescale); // halves away from zero
    // 2^63 itself is out of range; every double below it converts exactly.
    if (scaled >= 9223372036854775808.0) return positiveInfinity();
    if (scaled < -9223372036854775808.0) return negativeInfinity();
    const bool exact = scaled == seconds * preferredTimescale;
    return MediaTime{static_cast<std::int64_t>(scaled), preferredTimescale,
                     Valid | (exact ? 0u : HasBeenRounded)};
}

double MediaTime::seconds() const {
    if (!isValid() || isIndefinite()) return std::numeric_limits<double>::quiet_NaN();
    if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
    // Split into whole seconds and remainder so huge values keep their fractional part.
    const std::int64_t whole = value / timescale;
    const std::int64_t rest = value % timescale;
    return static_cast<double>(whole) + static_cast<double>(rest) / timescale;
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale, MediaTimeRounding rounding) const {
    if (newTimescale <= 0) return invalid();
    if (!isNumeric()) return *this;
    if (newTimescale == timescale) return *this;
    bool exact = true;
    const Int128 v = divideRounding(Int128{value} * newTimescale, timescale, rounding, exact);
    return fromWide(v, newTimescale, (flags & HasBeenRounded) | (exact ? 0u : HasBeenRounded));
}

MediaTime MediaTime::multipliedBy(std::int32_t multiplier) const {
    if (!isValid() || isIndefinite()) return *this;
    if (isPositiveInfinity() || isNegativeInfinity()) {
        if (multiplier == 0) return indefinite();
        return (isPositiveInfinity() == (multiplier > 0)) ? positiveInfinity() : negativeInfinity();
    }
    return fromWide(Int128{value} * multiplier, timescale, flags & HasBeenRounded);
}

MediaTime operator+(const MediaTime& lhs, const MediaTime& rhs) {
    return addSpecial(lhs, rhs, 1);
}
MediaTime operator-(const MediaTime& lhs, const MediaTime& rhs) {
    return addSpecial(lhs, rhs, -1);
}

std::weak_ordering operator<=>(const MediaTime& lhs, const MediaTime& rhs) {
    const int lr = timeRank(lhs);
    const int rr = timeRank(rhs);
    if (lr != rr || lr != 1) return lr <=> rr;
    // Timescales are positive, so cross-multiplying keeps the order; 128 bits cannot overflow.
    const Int128 l = Int128{lhs.value} * rhs.timescale;
    const Int128 r = Int128{rhs.value} * lhs.timescale;
    if (l < r) return std::weak_ordering::less;
    if (l > r) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

} // namespace divezuz
