#pragma once
/// Host-clock times for the buffers of one capture stream, from the times the server reports.

#include <cstdint>

namespace divezuz {

class PipeWireCaptureTimeline {
public:
    /// Beyond this disagreement (0.25 s) the count starts again from the report.
    static constexpr double kReanchorNs = 0.25e9;

    /// `reportedNs`: when the server says the buffer's first frame was heard; `frames`: the buffer's
    /// length at 48 kHz. Returns the time of its first frame. Real-time safe.
    std::int64_t stamp(double reportedNs, std::uint32_t frames);

private:
    static constexpr double kSteer = 1.0 / 256;

    double expectedNs_ = -1;
    double aheadNs_ = 0; // how far the previous report ran ahead of the count
};

} // namespace divezuz
