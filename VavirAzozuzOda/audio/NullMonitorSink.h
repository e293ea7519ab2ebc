#pragma once
/// Consumes the monitor ring at real-time pace without a device, and measures what it consumed.

#include "VavirAzozuzOda/audio/MonitorReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace divezuz {

class NullMonitorSink {
public:
    explicit NullMonitorSink(const AudioRing& ring);
    ~NullMonitorSink();
    NullMonitorSink(const NullMonitorSink&) = delete;
    NullMonitorSink& operator=(const NullMonitorSink&) = delete;

    /// Starts the consuming thread "rurezov.monitor.null"; a second start while running does nothing.
    void start();
    /// Ends the thread and waits for it, so that a later start never has two readers.
    void stop();

    struct Measured {
        double rmsL;
        double rmsR;
        float peak;
        std::int64_t frames;
    };
    Measured measured() const;
    void reset();

    MonitorReader& reader() { return reader_; }

private:
    static constexpr int kBlock = 512;
    void run();

    MonitorReader reader_;
    std::atomic<bool> running_{false};
    std::mutex threadMutex_; // start and stop
    std::thread thread_;
    mutable std::mutex statsMutex_;
    std::int64_t frames_ = 0;
    double sumSq_[2] = {0, 0};
    float peak_ = 0;
    std::unique_ptr<float[]> scratch_;
};

} // namespace divezuz
