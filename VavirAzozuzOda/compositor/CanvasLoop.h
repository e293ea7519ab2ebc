#pragma once
/// The pacing of one canvas thread: frame n is due at origin + n / rate on the host clock; a late
/// wake-up on program hands the previous frame out again for the late slots (at most one second
/// of them; earlier slots of a longer stall are skipped) so that frame indices and presentation
/// times stay locked to the clock and the encoders keep getting frames.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <vector>

namespace divezuz {

class Compositor;

class CanvasLoop {
public:
    /// Idle passes sleep this long.
    static constexpr double kIdleSeconds = 0.05;
    /// Wake-up lateness samples per jitter update.
    static constexpr std::size_t kJitterWindow = 600;

    CanvasLoop(Compositor& compositor, CanvasID canvas);

    /// One pass: wait for the next frame's due time, account for lateness, render.
    void pass();
    /// The index the next pass renders (or its cadence restart recomputes).
    std::int64_t nextIndex() const { return n_; }

private:
    struct Cadence {
        int width = 0;
        int height = 0;
        int fps = 0;
        int rate = 0;
        bool onProgram = false;
        bool operator==(const Cadence&) const = default;
    };

    void idle();

    Compositor& compositor_;
    CanvasID canvas_;
    bool reset_ = true;
    Cadence cadence_;
    std::int64_t n_ = 0;
    PixelBufferRef last_;
    std::vector<double> jitter_;
};

} // namespace divezuz
