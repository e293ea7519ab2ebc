#pragma once
/// A set of the six output tracks in one byte: track n is bit n - 1; track 1 carries the program mix.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace divezuz {

struct TrackMask {
    static constexpr int count = 6;
    static constexpr std::uint8_t bits = 0x3F;

    /// Only the six low bits are ever kept.
    std::uint8_t rawValue = bits;

    constexpr TrackMask() = default;
    constexpr explicit TrackMask(std::uint8_t raw) : rawValue(raw & bits) {}
    constexpr TrackMask(std::initializer_list<TrackMask> masks) : rawValue(0) {
        for (auto m : masks)
            rawValue |= m.rawValue;
    }

    static constexpr TrackMask all() { return TrackMask(bits); }
    static constexpr TrackMask none() { return TrackMask(std::uint8_t{0}); }
    /// Numbers below 1 count as track 1 and numbers above 6 as track 6.
    static constexpr TrackMask track(int number) {
        int n = number < 1 ? 1 : (number > count ? count : number);
        return TrackMask(static_cast<std::uint8_t>(1u << (n - 1)));
    }

    constexpr bool contains(int number) const { return (rawValue & track(number).rawValue) != 0; }
    constexpr bool contains(TrackMask other) const { return (rawValue & other.rawValue) == other.rawValue; }
    /// Ascending track numbers.
    std::vector<int> tracks() const;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(TrackMask other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(TrackMask other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(TrackMask other) const { return (rawValue & other.rawValue) == 0; }

    constexpr void insert(TrackMask other) { rawValue = (rawValue | other.rawValue) & bits; }
    constexpr void remove(TrackMask other) { rawValue = rawValue & ~other.rawValue & bits; }

    friend constexpr TrackMask operator|(TrackMask a, TrackMask b) {
        return TrackMask(static_cast<std::uint8_t>(a.rawValue | b.rawValue));
    }
    friend constexpr TrackMask operator&(TrackMask a, TrackMask b) {
        return TrackMask(static_cast<std::uint8_t>(a.rawValue & b.rawValue));
    }
    friend constexpr TrackMask operator^(TrackMask a, TrackMask b) {
        return TrackMask(static_cast<std::uint8_t>(a.rawValue ^ b.rawValue));
    }
    friend constexpr TrackMask operator-(TrackMask a, TrackMask b) {
        return TrackMask(static_cast<std::uint8_t>(a.rawValue & ~b.rawValue));
    }
    friend constexpr bool operator==(TrackMask, TrackMask) = default;
};

} // namespace divezuz
