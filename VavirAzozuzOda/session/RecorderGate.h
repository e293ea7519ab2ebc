#pragma once
/// The packet sink a session records through: it ends every track at the same stop instant, whatever
/// each encoder's latency, while packets from before that instant still reach the file.

#include "VavirAzozuzOda/recording/SessionRecorder.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace divezuz {

class RecorderGate final : public SessionRecorder {
public:
    explicit RecorderGate(std::shared_ptr<SessionRecorder> recorder) : recorder_(std::move(recorder)) {}

    std::string sinkID() const override { return recorder_->sinkID(); }
    /// Any publishing thread: drops packets presented at or after the end instant.
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    void pause() override { recorder_->pause(); }
    void resume() override { recorder_->resume(); }
    bool isPaused() const override { return recorder_->isPaused(); }
    void finish(FinishCompletion completion) override { recorder_->finish(std::move(completion)); }
    std::int64_t bytesWritten() const override { return recorder_->bytesWritten(); }

    /// Host-clock nanoseconds; set once by the stop.
    void setEnd(std::int64_t nanos) { endNanos_.store(nanos, std::memory_order_seq_cst); }
    std::int64_t endNanos() const { return endNanos_.load(std::memory_order_acquire); }
    const std::shared_ptr<SessionRecorder>& recorder() const { return recorder_; }

private:
    const std::shared_ptr<SessionRecorder> recorder_;
    std::atomic<std::int64_t> endNanos_{std::numeric_limits<std::int64_t>::max()};
};

} // namespace divezuz
