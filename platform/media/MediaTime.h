#pragma once

/// A media timestamp or duration as an exact rational value/timescale, with the special values
/// (invalid, ±infinity, indefinite) that media pipelines pass around.

#include <compare>
#include <cstdint>

namespace divezuz {

enum class MediaTimeRounding {
    HalfAwayFromZero,
    TowardZero,
    AwayFromZero,
    TowardPositiveInfinity,
    TowardNegativeInfinity,
};

struct MediaTime {
    static constexpr std::uint32_t Valid = 1u << 0;
    static constexpr std::uint32_t HasBeenRounded = 1u << 1;
    static constexpr std::uint32_t PositiveInfinity = 1u << 2;
    static constexpr std::uint32_t NegativeInfinity = 1u << 3;
    static constexpr std::uint32_t Indefinite = 1u << 4;
    static constexpr std::int32_t maxTimescale = 0x7fffffff;

    std::int64_t value = 0;
    /// Units per second; a numeric time needs a positive timescale, so `MediaTime{}` is invalid.
    std::int32_t timescale = 0;
    std::uint32_t flags = Valid;

    /// A timescale of zero or below gives an invalid time.
    static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) {
        return timescale > 0 ? MediaTime{value, timescale, Valid} : invalid();
    }
    /// Nearest multiple of 1/timescale (halves away from zero); NaN gives invalid, ±infinity and
    /// magnitudes beyond the value range give the matching infinity.
    static MediaTime makeWithSeconds(double seconds, std::int32_t preferredTimescale);

    static constexpr MediaTime invalid() { return MediaTime{0, 0, 0}; }
    static constexpr MediaTime zero() { return MediaTime{0, 1, Valid}; }
    static constexpr MediaTime positiveInfinity() { return MediaTime{0, 1, Valid | PositiveInfinity}; }
    static constexpr MediaTime negativeInfinity() { return MediaTime{0, 1, Valid | NegativeInfinity}; }
    static constexpr MediaTime indefinite() { return MediaTime{0, 1, Valid | Indefinite}; }

    constexpr bool isValid() const {
        return (flags & Valid) != 0 &&
               (timescale > 0 || (flags & (PositiveInfinity | NegativeInfinity | Indefinite)) != 0);
    }
    constexpr bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity) != 0; }
    constexpr bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity) != 0; }
    constexpr bool isIndefinite() const { return isValid() && (flags & Indefinite) != 0; }
    /// Valid and an actual number of seconds (not infinite, not indefinite).
    constexpr bool isNumeric() const {
        return isValid() && (flags & (PositiveInfinity | NegativeInfinity | Indefinite)) == 0;
    }
    constexpr bool hasBeenRounded() const { return (flags & HasBeenRounded) != 0; }

    /// NaN for invalid or indefinite times, ±infinity for the infinities.
    double seconds() const;

    /// The same time in another timescale, rounded as asked (marked as rounded when inexact).
    /// Non-numeric times are returned unchanged; a timescale of zero or below gives invalid.
    MediaTime convertScale(std::int32_t newTimescale,
                           MediaTimeRounding rounding = MediaTimeRounding::HalfAwayFromZero) const;

    /// Exact product; a result beyond the value range becomes the matching infinity.
    MediaTime multipliedBy(std::int32_t multiplier) const;

    friend MediaTime operator+(const MediaTime& lhs, const MediaTime& rhs);
    friend MediaTime operator-(const MediaTime& lhs, const MediaTime& rhs);

    /// Compares the times they stand for: 1/2 equals 2/4. Order: −∞ < numbers < +∞ < indefinite
    /// < invalid; all invalid times are equal to one another.
    friend std::weak_ordering operator<=>(const MediaTime& lhs, const MediaTime& rhs);
    friend bool operator==(const MediaTime& lhs, const MediaTime& rhs) { return (lhs <=> rhs) == 0; }
};

inline MediaTime minimum(const MediaTime& a, const MediaTime& b) {
    return b < a ? b : a;
}
inline MediaTime maximum(const MediaTime& a, const MediaTime& b) {
    return b > a ? b : a;
}

} // namespace divezuz
