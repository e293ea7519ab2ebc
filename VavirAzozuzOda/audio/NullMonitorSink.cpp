/*
 * Stands in for an output device: a thread pulls a block from the ring, adds its energy and peak
 * to running totals, then sleeps until the next block is due. `threadMutex_` guards starting and
 * stopping, and `statsMutex_` guards the totals, so measuring and resetting work while the thread
 * runs. Totals span stops and restarts until `reset` clears them.
 */
#include "VavirAzozuzOda/audio/NullMonitorSink.h"

#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace divezuz {

NullMonitorSink::NullMonitorSink(const AudioRing& ring) : reader_(ring), scratch_(new float[2 * kBlock]()) {}

NullMonitorSink::~NullMonitorSink() {
    // The thread uses this object's members, so it must end before they are destroyed.
    stop();
}

void NullMonitorSink::start() {
    std::lock_guard lock(threadMutex_);
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void NullMonitorSink::stop() {
    std::lock_guard lock(threadMutex_);
    running_.store(false, std::memory_order_release);
    // Joining under `threadMutex_` cannot deadlock, as `run` takes just `statsMutex_`. It also
    // leaves `thread_` free for the next start; assigning over a joinable thread would terminate
    // the process.
    if (thread_.joinable()) thread_.join();
}

void NullMonitorSink::run() {
    setCurrentThreadName("rurezov.monitor.null");
    applyQueuePriority(QueuePriority::Raised);
    std::uint64_t deadline = HostClock::now();
    // One block lasts 512 / 48,000 s, about 10.67 ms, expressed in host clock ticks.
    const auto step = static_cast<std::uint64_t>(static_cast<double>(kBlock) / 48'000.0 *
                                                 static_cast<double>(HostClock::ticksPerSecond));
    while (running_.load(std::memory_order_acquire)) {
        reader_.pull(scratch_.get(), kBlock);
        double sums[2] = {0, 0};
        float peak = 0;
        for (int i = 0; i < kBlock; ++i) {
            const float l = scratch_[2 * i];
            const float r = scratch_[2 * i + 1];
            sums[0] += static_cast<double>(l) * l;
            sums[1] += static_cast<double>(r) * r;
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
        }
        {
            std::lock_guard lock(statsMutex_);
            // The full block counts even when the ring supplied less, so gaps lower the RMS as
            // silence.
            frames_ += kBlock;
            sumSq_[0] += sums[0];
            sumSq_[1] += sums[1];
            peak_ = std::max(peak_, peak);
        }
        // The deadline advances from the previous one, not from the present time, so a late
        // wake-up shortens the next wait and the pace does not drift.
        deadline += step;
        HostClock::waitUntil(deadline);
    }
}

NullMonitorSink::Measured NullMonitorSink::measured() const {
    std::lock_guard lock(statsMutex_);
    // With nothing consumed yet, dividing by 1 gives a root of 0 and so -∞ rather than NaN.
    const double m = static_cast<double>(std::max<std::int64_t>(frames_, 1));
    auto db = [m](double sum) {
        const double root = std::sqrt(sum / m);
        return root > 1e-9 ? 20.0 * std::log10(root) : -std::numeric_limits<double>::infinity();
    };
    return {db(sumSq_[0]), db(sumSq_[1]), peak_, frames_};
}

void NullMonitorSink::reset() {
    std::lock_guard lock(statsMutex_);
    frames_ = 0;
    sumSq_[0] = sumSq_[1] = 0;
    peak_ = 0;
}

} // namespace divezuz
