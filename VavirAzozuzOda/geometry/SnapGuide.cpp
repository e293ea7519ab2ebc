/*
 * The hash is built from the same three fields that equality compares, so guides that compare
 * equal share a bucket in an unordered container.
 */
#include "VavirAzozuzOda/geometry/SnapGuide.h"

std::size_t std::hash<divezuz::SnapGuide>::operator()(const divezuz::SnapGuide& guide) const noexcept {
    // −0 and 0 are equal guides, so they must hash alike.
    const double position = guide.position == 0 ? 0.0 : guide.position;
    std::size_t seed = std::hash<double>{}(position);
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(static_cast<std::size_t>(guide.axis));
    mix(static_cast<std::size_t>(guide.kind));
    return seed;
}
