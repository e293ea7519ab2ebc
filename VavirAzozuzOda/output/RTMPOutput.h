#pragma once
/// Publishes one destination: takes the session's packets of its two encodes, queues them, keeps one
/// RTMP connection publishing them, reconnects with backoff, and reports its state and statistics.
#include "VavirAzozuzOda/encoding/PacketSink.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/output/OutputHealthWatch.h"
#include "VavirAzozuzOda/output/OutputState.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/output/OutputTraffic.h"
#include "VavirAzozuzOda/output/RTMPOutputConfig.h"
#include "VavirAzozuzOda/output/RTMPOutputEnvironment.h"
#include "VavirAzozuzOda/output/SendQueue.h"
#include "platform/dispatch/CancelHandle.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/media/MediaTime.h"
#include "rtmp/RTMPPublisher.h"
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace divezuz {

/// Everything but `enqueue`, `start`, `stop` and `stats` runs on the output's serial queue, which the
/// publisher shares, so the running values need no lock. `enqueue` may run on any thread.
class RTMPOutput final : public PacketSink, public std::enable_shared_from_this<RTMPOutput> {
public:
    using Environment = RTMPOutputEnvironment;
    using StateHandler = std::function<void(const std::string& id, const OutputState& state)>;

    /// Without a queue the output makes its own, "output." + the id. Registers the stream key with the
    /// log's redaction.
    static std::shared_ptr<RTMPOutput>
    make(RTMPOutputConfig config, std::shared_ptr<SerialQueue> queue = nullptr, Environment environment = {});
    ~RTMPOutput() override;
    RTMPOutput(const RTMPOutput&) = delete;
    RTMPOutput& operator=(const RTMPOutput&) = delete;

    const RTMPOutputConfig& config() const { return config_; }
    SerialQueue& queue() const { return *queue_; }
    /// Called on the queue after every state change. Set before `start`.
    void setOnStateChange(StateHandler handler);

    std::string sinkID() const override { return config_.id; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    /// Any thread; the work happens on the queue.
    void start();
    /// Any thread: stops admitting packets at once, the rest happens on the queue.
    void stop();
    /// The latest snapshot, from any thread.
    OutputStats stats() const;
    bool isAccepting() const { return accepting_.load(std::memory_order_acquire); }

    // The queue's own steps; public so tests can drive them on the queue.
    void watchTick() REQUIRES(onQueue_);
    void refreshStats() REQUIRES(onQueue_);
    /// Held by every task on the output's queue.
    QueueConfined onQueue_;

private:
    RTMPOutput(RTMPOutputConfig config, std::shared_ptr<SerialQueue> queue, Environment environment);

    std::uint64_t now() const;
    double secondsSince(std::uint64_t then) const;
    void startSteps() REQUIRES(onQueue_);
    void stopSteps() REQUIRES(onQueue_);
    void connect() REQUIRES(onQueue_);
    void handleEvent(const RTMPPublisher::Event& event) REQUIRES(onQueue_);
    void failed(const RTMPError& error) REQUIRES(onQueue_);
    void scheduleReconnect() REQUIRES(onQueue_);
    void setState(OutputState state) REQUIRES(onQueue_);
    /// Drops the current connection; completions and events of it are ignored from here on.
    void dropPublisher(bool graceful) REQUIRES(onQueue_);
    /// The frames written to connections that are gone and never taken by their server are lost.
    void loseUnsent() REQUIRES(onQueue_);
    void resetSendQueue();

    /// Hands queued packets to a live connection, as many as the in-flight window allows or, at a
    /// stop, all of them.
    void drain(bool all = false) REQUIRES(onQueue_);
    void sendPacket(const SendQueue::Packet& packet) REQUIRES(onQueue_);
    void sendStreamHeaders(const VideoFormat& format) REQUIRES(onQueue_);
    void sendMessage(RTMPMessage message, std::uint32_t csid, bool video) REQUIRES(onQueue_);
    /// The network took a message's bytes: the in-flight window and the send latency.
    void handleCompletion(std::uint64_t generation, std::int64_t bytes, std::uint64_t sentAt)
        REQUIRES(onQueue_);
    /// The server took a message: only these count as sent in the statistics.
    void handleTaken(std::int64_t bytes, bool video) REQUIRES(onQueue_);
    std::int64_t inFlightLimit() const;
    /// Seconds of the stream that `publisher` wrote and its server has not taken yet: what the network's
    /// buffers hold back when the link is slower than the stream, where our own queue stays short.
    double networkBacklogSeconds(const RTMPPublisher* publisher) const;

    const RTMPOutputConfig config_;
    const std::shared_ptr<SerialQueue> queue_;
    Environment environment_;
    StateHandler onStateChange_;
    VTLog log_{"output"};

    mutable Mutex sendQueueLock_;
    SendQueue sendQueue_ GUARDED_BY(sendQueueLock_);
    /// Video the queue held when a reconnection, a failure or the stop emptied it.
    int droppedAtReset_ GUARDED_BY(sendQueueLock_) = 0;
    /// Video frames of its track that the encode handed this output while it accepted them.
    int framesHanded_ GUARDED_BY(sendQueueLock_) = 0;
    std::atomic<bool> drainScheduled_{false};
    std::atomic<bool> accepting_{false};
    mutable Mutex statsLock_;
    OutputStats statsBox_ GUARDED_BY(statsLock_);

    // Queue-confined.
    std::shared_ptr<RTMPPublisher> publisher_ GUARDED_BY(onQueue_);
    /// The connection a stop closes gracefully: it stays attached until a new one starts, so what the
    /// server still takes of it is counted in the statistics.
    std::shared_ptr<RTMPPublisher> closing_ GUARDED_BY(onQueue_);
    /// Counts connections; a completion or event carries the number of its connection and is
    /// ignored once another one (or none) is current.
    std::uint64_t generation_ GUARDED_BY(onQueue_) = 0;
    OutputState state_ GUARDED_BY(onQueue_) = OutputState::idle();
    bool running_ GUARDED_BY(onQueue_) = false;
    std::optional<MediaTime> epoch_ GUARDED_BY(onQueue_);
    /// Sound that reached the connection before the stream's first key frame. The video encode hands a
    /// frame over later than the sound of the same instant, so the sound of the key frame's moment is
    /// already here when the key frame comes: it follows the key frame rather than being thrown away.
    std::deque<SendQueue::Packet> earlyAudio_ GUARDED_BY(onQueue_);
    bool skippedWarmUp_ GUARDED_BY(onQueue_) = false;
    /// Video passed over before a connection's first key frame, the warm-up group's included.
    int skippedBeforeKeyFrame_ GUARDED_BY(onQueue_) = 0;
    /// The time span of each video frame written to the connection that its server has not taken yet,
    /// oldest first (the server takes them in order).
    struct Unsent {
        double start;
        double end;
    };
    std::deque<Unsent> unsentVideo_ GUARDED_BY(onQueue_);
    /// Frames written to connections that ended before their server took them.
    int lostWithConnections_ GUARDED_BY(onQueue_) = 0;
    std::int64_t inFlight_ GUARDED_BY(onQueue_) = 0;
    std::uint64_t lastCompletion_ GUARDED_BY(onQueue_) = 0;
    int attempt_ GUARDED_BY(onQueue_) = 0;
    std::optional<std::uint64_t> liveSince_ GUARDED_BY(onQueue_);
    RepeatingTimer timer_ GUARDED_BY(onQueue_);
    CancelHandle reconnectWork_ GUARDED_BY(onQueue_);
    OutputHealthWatch health_ GUARDED_BY(onQueue_);
    OutputTraffic traffic_ GUARDED_BY(onQueue_);
    double rttMs_ GUARDED_BY(onQueue_) = 0;
    int reconnects_ GUARDED_BY(onQueue_) = 0;
    int sessions_ GUARDED_BY(onQueue_) = 0;
    std::optional<std::string> lastError_ GUARDED_BY(onQueue_);
    std::optional<double> unsentAtStop_ GUARDED_BY(onQueue_);
};

} // namespace divezuz
