#pragma once
/// What changed in the model, reported to its observers after each change.

#include <cstdint>

namespace divezuz {

enum class ModelChange : std::uint32_t {
    collection = 1u << 0,
    destinations = 1u << 1,
    settings = 1u << 2,
    selection = 1u << 3,
    undoLabels = 1u << 4,
    documents = 1u << 5, ///< library entries (names, active entry)
    session = 1u << 6,   ///< live, recording and replay state, summary
    stats = 1u << 7,
    meters = 1u << 8,
    alert = 1u << 9,
    view = 1u << 10, ///< sheets, panes, focus, notices, thermal state
};

/// A set of `ModelChange` bits.
struct ChangeSet {
    std::uint32_t bits = 0;

    constexpr ChangeSet() = default;
    constexpr ChangeSet(ModelChange change) : bits(static_cast<std::uint32_t>(change)) {}
    constexpr bool contains(ModelChange change) const { return bits & static_cast<std::uint32_t>(change); }
    constexpr bool empty() const { return bits == 0; }
    constexpr ChangeSet& operator|=(ChangeSet other) {
        bits |= other.bits;
        return *this;
    }
    friend constexpr ChangeSet operator|(ChangeSet a, ChangeSet b) { return a |= b; }
    friend constexpr bool operator==(ChangeSet, ChangeSet) = default;
};

} // namespace divezuz
