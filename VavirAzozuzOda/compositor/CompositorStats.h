#pragma once
/// Cumulative statistics of one compositor: frames, late and duplicated slots, render and handler
/// times per canvas, wake-up jitter and view frames. Never reset; maxima only grow.

#include <cstdint>
#include <map>
#include <string>

namespace divezuz {

struct CompositorStats {
    /// Keys are canvas names ("landscape", "vertical").
    std::map<std::string, std::int64_t> framesRendered;
    std::map<std::string, std::int64_t> lateFramesSkipped;
    std::map<std::string, std::int64_t> duplicatedFrames;
    std::map<std::string, double> maxRenderMs;
    std::map<std::string, double> maxHandlersMs;
    /// 0.05 × this frame + 0.95 × the previous average; the first frame seeds it.
    std::map<std::string, double> avgRenderMs;
    /// 99th percentile of program wake-up lateness, halved on each update unless exceeded.
    double tickJitterP99Ms = 0;
    std::int64_t viewFramesRendered = 0;
    double avgViewRenderMs = 0;

    friend bool operator==(const CompositorStats&, const CompositorStats&) = default;
};

/// The smoothing rule of the average render times.
inline double smoothedMs(double previous, double sample, bool first) {
    return first ? sample : 0.05 * sample + 0.95 * previous;
}

} // namespace divezuz
