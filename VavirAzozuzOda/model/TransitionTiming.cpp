#include "VavirAzozuzOda/model/TransitionTiming.h"

#include "VavirAzozuzOda/model/TransitionSpec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace divezuz {

namespace {
constexpr double minimumDuration = 0.0001;
constexpr double epsilon = 1e-9;
} // namespace

TransitionTiming::TransitionTiming(double start, double duration, std::optional<double> cutPoint)
    // A NaN duration would leave the transition running for ever; treat it like any too-short one.
    : start(start), duration(std::isnan(duration) ? minimumDuration : std::max(duration, minimumDuration)),
      cutPoint(cutPoint) {}

std::optional<TransitionTiming> TransitionTiming::forChange(const TransitionSpec& spec, double start,
                                                            std::optional<double> stingerDuration) {
    if (spec.kind == TransitionKind::cut) return std::nullopt;
    if (spec.kind != TransitionKind::stinger) return TransitionTiming(start, spec.seconds());
    if (!stingerDuration) return std::nullopt;
    double duration = spec.seconds(stingerDuration);
    return TransitionTiming(start, duration,
                            std::min(static_cast<double>(spec.stingerCutMs) / 1000, duration));
}

double TransitionTiming::progress(double now) const {
    double p = (now - start) / duration;
    if (!(p >= 0)) p = 0;
    return std::min(p, 1.0);
}

bool TransitionTiming::isFinished(double now) const {
    return now - start >= duration - epsilon;
}

bool TransitionTiming::showsTarget(double now) const {
    if (cutPoint) return now - start >= *cutPoint - epsilon;
    double p = (now - start) / duration;
    if (!(p >= 0)) return false;
    return std::min(p, 1.0) >= 0.5;
}

std::int64_t TransitionTiming::frameCount(int fps) const {
    double frames = std::ceil(duration * fps);
    // Keep the conversion defined for absurd inputs instead of trusting the caller.
    if (!(frames > -9.0e18)) return frames != frames ? 0 : INT64_MIN;
    if (frames > 9.0e18) return INT64_MAX;
    return static_cast<std::int64_t>(frames);
}

double TransitionTiming::smoothstep(double t) {
    if (std::isnan(t)) t = 0;
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double TransitionTiming::easeInOut(double t) {
    if (!(t >= 0)) return 0;
    if (t >= 1) return 1;
    if (t < 0.5) return 4 * t * t * t;
    double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

} // namespace divezuz
