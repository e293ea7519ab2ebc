#pragma once
/// The enabled filter processors of one mixer strip, in order, as the audio thread runs them.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"

#include <memory>
#include <vector>

namespace divezuz {

struct AudioFilterChain {
    /// Longest delay a chain may report; the mixer never reads a source further ahead than this.
    static constexpr int kMaxLatencyFrames = 2880;

    explicit AudioFilterChain(std::vector<std::shared_ptr<AudioFilterProcessor>> processors);

    /// Sum of the processors' current latencies, capped; read again every block by the render.
    static int latencyOf(const std::vector<std::shared_ptr<AudioFilterProcessor>>& processors);

    const std::vector<std::shared_ptr<AudioFilterProcessor>> processors;
    /// The latency at construction.
    const int latency;
};

inline int AudioFilterChain::latencyOf(const std::vector<std::shared_ptr<AudioFilterProcessor>>& processors) {
    long long sum = 0;
    for (const auto& p : processors)
        sum += p->latencyFrames();
    return sum > kMaxLatencyFrames ? kMaxLatencyFrames : static_cast<int>(sum);
}

inline AudioFilterChain::AudioFilterChain(std::vector<std::shared_ptr<AudioFilterProcessor>> list)
    : processors(std::move(list)), latency(latencyOf(processors)) {}

} // namespace divezuz
