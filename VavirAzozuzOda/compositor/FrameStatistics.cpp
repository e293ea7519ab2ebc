/*
 * Folds each rendered pass into running figures under one mutex and hands readers a copy. Canvas
 * averages also live in a map by canvas id, where a missing entry marks a first frame. Views share
 * one average, whose age decides both whether the next frame restarts it and whether a reader sees
 * it.
 */
#include "VavirAzozuzOda/compositor/FrameStatistics.h"

#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <string>

namespace divezuz {

// Render threads: one short section under the statistics' own lock.
void FrameStatistics::recordFrame(CanvasID canvas, double renderMs, double handlersMs) {
    std::string key(toString(canvas));
    LockGuard lock(mutex_);
    auto previous = renderMs_.find(canvas);
    double average =
        smoothedMs(previous == renderMs_.end() ? 0 : previous->second, renderMs, previous == renderMs_.end());
    renderMs_[canvas] = average;
    stats_.framesRendered[key] += 1;
    stats_.avgRenderMs[key] = average;
    stats_.maxRenderMs[key] = std::max(stats_.maxRenderMs[key], renderMs);
    stats_.maxHandlersMs[key] = std::max(stats_.maxHandlersMs[key], handlersMs);
}

void FrameStatistics::recordLateSlots(CanvasID canvas, std::int64_t slots, bool duplicated) {
    std::string key(toString(canvas));
    LockGuard lock(mutex_);
    (duplicated ? stats_.duplicatedFrames : stats_.lateFramesSkipped)[key] += slots;
}

void FrameStatistics::recordJitter(double p99) {
    LockGuard lock(mutex_);
    // With 8 held, three readings of 1 in a row give 4, 2, then 1.
    stats_.tickJitterP99Ms = std::max(p99, stats_.tickJitterP99Ms * 0.5);
}

void FrameStatistics::recordViewFrame(double renderMs, std::uint64_t at) {
    LockGuard lock(mutex_);
    // After a pause the average starts over rather than blending in what was drawn minutes ago.
    const bool fresh = stats_.viewFramesRendered == 0 || isViewStale(at);
    stats_.avgViewRenderMs = smoothedMs(stats_.avgViewRenderMs, renderMs, fresh);
    stats_.viewFramesRendered += 1;
    // Written last, since the staleness test above needs the previous frame's time.
    viewRenderedAt_ = at;
}

bool FrameStatistics::isViewStale(std::uint64_t now) const {
    // The first test keeps the unsigned difference from wrapping when a view finishes after the
    // reader took its time.
    return now > viewRenderedAt_ && now - viewRenderedAt_ > HostClock::ticks(viewStaleSeconds);
}

CompositorStats FrameStatistics::snapshot(std::uint64_t now) const {
    LockGuard lock(mutex_);
    CompositorStats stats = stats_;
    if (isViewStale(now)) stats.avgViewRenderMs = 0;
    return stats;
}

} // namespace divezuz
