#pragma once
/// The clock arithmetic of one running transition, in host seconds: progress, easing and cut point.

#include <cstdint>
#include <optional>

namespace divezuz {

struct TransitionSpec;

struct TransitionTiming {
    double start = 0;
    /// Never below 0.0001 s, so progress never divides by zero.
    double duration = 0.0001;
    /// Seconds after `start` at which a stinger's incoming scene becomes the picture under it.
    std::optional<double> cutPoint;

    TransitionTiming() = default;
    TransitionTiming(double start, double duration, std::optional<double> cutPoint = std::nullopt);

    /// The running transition a program change starts at `start`: none for a cut, or for a stinger
    /// whose video is not ready (`stingerDuration` absent), which then shows as a cut.
    static std::optional<TransitionTiming> forChange(const TransitionSpec& spec, double start,
                                                     std::optional<double> stingerDuration);

    /// 0 before the start, 1 from the end on.
    double progress(double now) const;
    bool isFinished(double now) const;
    /// With a cut point: from the cut point on; without one: from half-way on.
    bool showsTarget(double now) const;
    std::int64_t frameCount(int fps) const;

    static double smoothstep(double t);
    /// Cubic ease-in-out; 0.5 maps to 0.5.
    static double easeInOut(double t);

    friend bool operator==(const TransitionTiming&, const TransitionTiming&) = default;
};

} // namespace divezuz
