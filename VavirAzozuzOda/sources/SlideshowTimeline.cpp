/*
 * Maps a time since the show's start to slides by arithmetic alone; no method changes a field, so
 * equal inputs give equal answers. A time becomes a step, and a step becomes a pass through the
 * list and a position in it. Without looping, step stops at the last slide, while nextIndex uses
 * the uncapped step to tell that the show has ended.
 */
#include "VavirAzozuzOda/sources/SlideshowTimeline.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

constexpr std::uint64_t kCycleMix = 0xD1B54A32D192ED03ULL;
constexpr double kStepLimit = 2305843009213693952.0; // 2^61: far times never overflow

} // namespace

// Relies on interval being declared before transitionSeconds, which is capped by the corrected
// member, not the parameter: interval 3 with transition 10 gives 3.
SlideshowTimeline::SlideshowTimeline(std::int64_t count, double interval, double transitionSeconds, bool loop,
                                     std::optional<std::uint64_t> shuffleSeed, std::int64_t startIndex)
    : count(std::max<std::int64_t>(count, 0)),
      interval(std::max(std::isfinite(interval) ? interval : fallbackInterval, minimumInterval)),
      transitionSeconds(std::min(std::max(std::isfinite(transitionSeconds) ? transitionSeconds : 0.0, 0.0),
                                 this->interval)),
      loop(loop), shuffleSeed(shuffleSeed), startIndex(startIndex) {}

SlideshowTimeline::SlideshowTimeline(const SlideshowSettings& settings, std::int64_t count,
                                     std::uint64_t seed, std::int64_t startIndex)
    : SlideshowTimeline(count, settings.intervalSeconds,
                        settings.transition == SlideTransition::cut ? 0.0 : settings.transitionSeconds,
                        settings.loop, settings.shuffle ? std::optional<std::uint64_t>(seed) : std::nullopt,
                        startIndex) {}

// Capped while still a double, because converting a value outside the integer's range is
// undefined.
std::int64_t SlideshowTimeline::rawStep(double t) const {
    return std::int64_t(std::min(std::floor(t / interval), kStepLimit));
}

std::int64_t SlideshowTimeline::step(double t) const {
    // Written as !(t > 0) so that NaN also lands on step 0.
    if (count < 1 || !(t > 0) || std::isinf(t)) return 0;
    std::int64_t k = rawStep(t);
    return loop ? k : std::min(k, count - 1);
}

std::int64_t SlideshowTimeline::indexForStep(std::int64_t s) const {
    if (count < 2) return 0;
    s = std::max<std::int64_t>(s, 0);
    std::int64_t r = s % count;
    if (!shuffleSeed) {
        // The second modulo handles a negative start: count 5 and start -1 give 4, so step 3 shows
        // (4 + 3) % 5 = 2.
        std::int64_t base = ((startIndex % count) + count) % count;
        return (base + r) % count;
    }
    return order(s / count, *shuffleSeed)[std::size_t(r)];
}

// The result depends only on n and the seed, so a pass's order is recomputed when needed and not
// stored.
std::vector<std::int64_t> SlideshowTimeline::permute(std::int64_t n, std::uint64_t seed) {
    std::vector<std::int64_t> a(std::size_t(std::max<std::int64_t>(n, 0)));
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = std::int64_t(i);
    std::uint64_t state = seed;
    for (std::int64_t i = n; i >= 2; --i) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z = z ^ (z >> 31);
        std::uint64_t j = z % std::uint64_t(i);
        std::swap(a[std::size_t(i - 1)], a[std::size_t(j)]);
    }
    return a;
}

std::vector<std::int64_t> SlideshowTimeline::order(std::int64_t cycle, std::uint64_t seed) const {
    std::int64_t n = count;
    // Two slides keep one order for every pass; a fresh draw could show the same slide twice
    // running.
    if (n == 2) return permute(2, seed + kCycleMix);
    auto c = std::uint64_t(std::max<std::int64_t>(cycle, 0));
    auto result = permute(n, seed + (c + 1) * kCycleMix);
    if (cycle >= 1 && n >= 3) {
        auto previous = permute(n, seed + c * kCycleMix);
        // Comparing with the previous pass before its own swap is enough: with three or more
        // slides, a swap never touches the last place.
        if (result.front() == previous.back()) std::swap(result[0], result[1]);
    }
    return result;
}

std::optional<std::int64_t> SlideshowTimeline::nextIndex(double t) const {
    if (count <= 0) return std::nullopt;
    if (t > 0 && std::isfinite(t)) {
        std::int64_t k = rawStep(t);
        if (!loop && k >= count - 1) return std::nullopt;
        return indexForStep(k + 1);
    }
    if (count == 1 && !loop) return std::nullopt;
    return indexForStep(1);
}

std::optional<std::int64_t> SlideshowTimeline::previousIndex(double t) const {
    if (count <= 0 || !(t > 0) || !std::isfinite(t)) return std::nullopt;
    std::int64_t s = step(t);
    if (s <= 0) return std::nullopt;
    return indexForStep(s - 1);
}

double SlideshowTimeline::progress(double t) const {
    if (count < 1 || !(t > 0) || std::isinf(t) || step(t) < 1 || transitionSeconds <= 0) return 1;
    // With interval 5 and a transition of 2, t = 11 is step 2 and gives (11 - 10) / 2 = 0.5.
    double p = (t - interval * double(step(t))) / transitionSeconds;
    if (!(p >= 0)) p = 0;
    return p < 1 ? p : 1;
}

} // namespace divezuz
