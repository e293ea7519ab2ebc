#pragma once
/// What one output handed to the server: the bytes and frames the server took over time and how long
/// sends took, turned into the bitrate, frame-rate and latency figures of its statistics. Used on the
/// output's queue only.

#include "VavirAzozuzOda/output/OutputStats.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace divezuz {

class OutputTraffic {
public:
    /// `bytes` of one message the server took at `time` (host ticks).
    void accepted(std::uint64_t time, std::int64_t bytes, bool video);
    /// How long one send took; the latest 400 are kept.
    void sendLatency(double milliseconds);

    int framesSent() const { return framesSent_; }
    /// The bitrates (last second, 10 s, up to 60 one-second bins), frames per second, frames and bytes
    /// sent and the send latency percentiles, as of `now` (host ticks), into `stats`.
    void fill(OutputStats& stats, std::uint64_t now);

private:
    struct Completion {
        std::uint64_t time;
        std::int64_t bytes;
        bool video;
    };

    std::deque<Completion> completions_;
    /// Bytes per second of the last minute: (whole second, bytes).
    std::vector<std::pair<std::int64_t, std::int64_t>> minuteBins_;
    std::deque<double> latencies_;
    int framesSent_ = 0;
    std::int64_t bytesSent_ = 0;
};

} // namespace divezuz
