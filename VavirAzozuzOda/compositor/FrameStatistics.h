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
    /// A view target rendered in `renderMs`, finished at `at` (ticks of the compositor's clock).
    void recordViewFrame(double renderMs, std::uint64_t at);

    /// At `now` (ticks of the same clock). Views that have not rendered for `viewStaleSeconds` show no
    /// render time: only canvas previews on screen draw no view, and the last view's figure would
    /// otherwise stay on for good.
    CompositorStats snapshot(std::uint64_t now) const;
    static constexpr double viewStaleSeconds = 2;

private:
    bool isViewStale(std::uint64_t now) const REQUIRES(mutex_);

    mutable Mutex mutex_;
    CompositorStats stats_ GUARDED_BY(mutex_);
    std::map<CanvasID, double> renderMs_ GUARDED_BY(mutex_);
    std::uint64_t viewRenderedAt_ GUARDED_BY(mutex_) = 0;
};

} // namespace divezuz
