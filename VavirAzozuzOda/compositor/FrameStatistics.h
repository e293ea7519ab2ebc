#pragma once
/// The compositor's running statistics: recorded by its render threads after each pass, read as one
/// snapshot from any thread.

#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <cstdint>
#include <map>

namespace divezuz {

class FrameStatistics {
public:
    /// A canvas frame rendered in `renderMs`, its handlers run in `handlersMs`.
    void recordFrame(CanvasID canvas, double renderMs, double handlersMs);
    /// Frame slots a late canvas thread duplicated (or skipped when `duplicated` is false).
    void recordLateSlots(CanvasID canvas, std::int64_t slots, bool duplicated);
    /// The 99th percentile of the latest wake-up lateness; the figure halves unless exceeded.
    void recordJitter(double p99);
    void recordViewFrame(double renderMs);

    CompositorStats snapshot() const;

private:
    mutable Mutex mutex_;
    CompositorStats stats_ GUARDED_BY(mutex_);
    std::map<CanvasID, double> renderMs_ GUARDED_BY(mutex_);
};

} // namespace divezuz
