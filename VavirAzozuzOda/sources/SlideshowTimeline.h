#pragma once
/// The timing and order of a slideshow: which slide is current, previous and next at a time measured
/// from the show's start, and how far the transition into the current slide has run. Sequential from
/// a start slide, or a seeded shuffle drawn anew for every pass that never repeats a slide across
/// the pass boundary.

#include "VavirAzozuzOda/model/SlideshowSettings.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace divezuz {

struct SlideshowTimeline {
    static constexpr double minimumInterval = 0.1;
    static constexpr double fallbackInterval = 5;

    std::int64_t count = 0;
    double interval = fallbackInterval;
    double transitionSeconds = 0;
    bool loop = true;
    std::optional<std::uint64_t> shuffleSeed;
    std::int64_t startIndex = 0;

    SlideshowTimeline() = default;
    SlideshowTimeline(std::int64_t count, double interval, double transitionSeconds, bool loop,
                      std::optional<std::uint64_t> shuffleSeed, std::int64_t startIndex);
    SlideshowTimeline(const SlideshowSettings& settings, std::int64_t count, std::uint64_t seed,
                      std::int64_t startIndex);

    std::int64_t step(double t) const;
    std::int64_t index(double t) const { return indexForStep(step(t)); }
    std::int64_t indexForStep(std::int64_t step) const;
    std::optional<std::int64_t> nextIndex(double t) const;
    std::optional<std::int64_t> previousIndex(double t) const;
    /// 0…1; 1 outside a transition.
    double progress(double t) const;
    std::vector<std::int64_t> order(std::int64_t cycle, std::uint64_t seed) const;
    /// A seeded Fisher–Yates permutation of 0…n−1.
    static std::vector<std::int64_t> permute(std::int64_t n, std::uint64_t seed);

    friend bool operator==(const SlideshowTimeline&, const SlideshowTimeline&) = default;

private:
    std::int64_t rawStep(double t) const;
};

} // namespace divezuz
