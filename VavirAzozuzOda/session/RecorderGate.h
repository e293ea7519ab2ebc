#pragma once
/// The packet sinks a session stops its consumers through: each ends every track at the same stop
/// instant, whatever each encoder's latency, while packets from before that instant still reach it.

#include "VavirAzozuzOda/output/RTMPOutput.h"
#include "VavirAzozuzOda/recording/SessionRecorder.h"
#include "VavirAzozuzOda/session/StopInstant.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace divezuz {

class RecorderGate final : public SessionRecorder {
public:
    /// `tracks`: what the recorder records, each of which must hand over its tail before it finishes.
    explicit RecorderGate(std::shared_ptr<SessionRecorder> recorder, std::vector<TrackID> tracks = {})
        : recorder_(std::move(recorder)), stop_(std::move(tracks)) {}

    std::string sinkID() const override { return recorder_->sinkID(); }
    /// Any publishing thread: drops packets presented at or after the end instant.
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    void pause() override { recorder_->pause(); }
    void resume() override { recorder_->resume(); }
    bool isPaused() const override { return recorder_->isPaused(); }
    void finish(FinishCompletion completion) override { recorder_->finish(std::move(completion)); }
    std::int64_t bytesWritten() const override { return recorder_->bytesWritten(); }
    std::optional<std::string> failure() const override { return recorder_->failure(); }

    /// Host-clock nanoseconds; set once by the stop.
    void setEnd(std::int64_t nanos) { stop_.set(nanos); }
    std::int64_t endNanos() const { return stop_.nanos(); }
    StopInstant& stopInstant() { return stop_; }
    const std::shared_ptr<SessionRecorder>& recorder() const { return recorder_; }
    /// A video key frame has reached the recorder: its file can start.
    bool hasVideo() const { return hasVideo_.load(std::memory_order_acquire); }

private:
    const std::shared_ptr<SessionRecorder> recorder_;
    StopInstant stop_;
    std::atomic<bool> hasVideo_{false};
};

/// An RTMP output as the fan-out sees it. Registered under an id of its own, so that a destination
/// started again while its previous output still sends its tail is not removed along with it.
class OutputGate final : public PacketSink {
public:
    OutputGate(std::shared_ptr<RTMPOutput> output, std::string sinkID);

    std::string sinkID() const override { return sinkID_; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    StopInstant& stopInstant() { return stop_; }
    const std::shared_ptr<RTMPOutput>& output() const { return output_; }

private:
    const std::shared_ptr<RTMPOutput> output_;
    const std::string sinkID_;
    StopInstant stop_;
};

} // namespace divezuz
