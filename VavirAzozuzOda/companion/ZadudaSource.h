#pragma once
/// A phone running the companion app as a studio source: one TCP link speaking the phone's protocol,
/// its pictures decoded for the compositor and its microphone fed to the mixer, reconnecting on a fixed
/// ladder until stopped.

#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/PCMRingSource.h"
#include "VavirAzozuzOda/companion/ControlMessage.h"
#include "VavirAzozuzOda/companion/FrameReassembler.h"
#include "VavirAzozuzOda/companion/VideoFrameHeader.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class CompanionConnection;
class CompanionDecoder;
class ServiceResolver;

class ZadudaSource final : public VideoSource,
                           public AudioSource,
                           public std::enable_shared_from_this<ZadudaSource> {
public:
    struct Target {
        enum class Kind { service, hostPort };
        Kind kind = Kind::service;
        std::string name; ///< the advertised instance name, or the host
        std::uint16_t port = 0;
        static Target service(std::string name) { return {Kind::service, std::move(name), 0}; }
        static Target hostPort(std::string host, std::uint16_t port) {
            return {Kind::hostPort, std::move(host), port};
        }
        bool operator==(const Target&) const = default;
    };

    struct State {
        enum class Kind { idle, connecting, connected, waitingToReconnect, stopped };
        Kind kind = Kind::idle;
        int attempt = 0;      ///< waitingToReconnect: the reconnect's number, from 1
        double inSeconds = 0; ///< waitingToReconnect: the delay before it
        bool operator==(const State&) const = default;
        static State waiting(int attempt, double seconds) {
            return {Kind::waitingToReconnect, attempt, seconds};
        }
    };

    /// Counters never go back, neither on reconnects nor on stop and start.
    struct Stats {
        State state;
        std::optional<std::string> senderApp;
        std::optional<std::string> senderVersion;
        std::optional<std::string> connection; ///< "wifi", "wired" or "unknown"
        std::optional<std::string> codec;      ///< "avc" or "hevc", of the last picture
        int width = 0, height = 0;             ///< of the last picture, as shown
        int framesReceived = 0;
        int framesDecoded = 0;
        int decodeErrors = 0;
        int keyFrameRequests = 0;
        int reconnects = 0;
        int audioFrames = 0;
        std::int64_t bytesReceived = 0;
        bool operator==(const Stats&) const = default;
    };

    /// What the source runs on; empty members get the real thing.
    struct Environment {
        std::shared_ptr<MainQueue> queue;          ///< "rurezov.zaduda"
        std::shared_ptr<ServiceResolver> resolver; ///< Avahi
        std::string os;                            ///< "Linux " and the kernel's major.minor
    };

    static constexpr double audioSeconds = 2.5;

    ZadudaSource(const Uuid& id, Target target, std::string appName, std::string appVersion,
                 Environment environment = {});
    ~ZadudaSource() override;

    Uuid id() const override { return id_; }
    const Target& target() const { return target_; }

    /// 1920 × 1080 until the first picture.
    Size nativeSize() const override;
    /// The latest picture, turned upright; none until the first. Stays after stop().
    std::optional<Image> image(const SourceTime& time) const override;
    // Mixer thread: lock-free read of the ring.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;
    std::int64_t lateFrames() const override { return ring_.lateFrames(); }

    /// Both return at once and do their work on the source's queue.
    void start() override;
    void stop() override;

    void switchCamera(Reverado::CameraPosition position);
    void setZoom(double factor);
    void setTorch(bool on);
    void muteAudio(bool muted);

    Stats stats() const;
    /// Called on the source's queue with every state that is set.
    void setOnStateChange(std::function<void(const State&)> callback);

    /// The hello this program sends.
    Reverado::HelloInfo hello() const;
    /// "Linux " and the running kernel's major and minor version.
    static std::string systemName();
    int audioUnderruns() const { return ring_.underruns(); }
    /// How many decoders were built: a key frame repeating the current parameter sets builds none.
    int decodersMade() const { return decodersMade_.load(std::memory_order_relaxed); }

private:
    template <typename F> void onQueue(F work);
    void connect() REQUIRES(queue_);
    void dial(const std::string& host, std::uint16_t port, std::uint64_t generation) REQUIRES(queue_);
    void handleReady(std::uint64_t generation) REQUIRES(queue_);
    void handleReceived(Bytes chunk, std::uint64_t generation) REQUIRES(queue_);
    void handleStatus(const Bytes& payload) REQUIRES(queue_);
    void scheduleReconnect(std::uint64_t generation) REQUIRES(queue_);
    void send(const Reverado::ControlMessage& message);
    void sendNow(const Reverado::ControlMessage& message) REQUIRES(queue_);
    void requestKeyFrameIfAllowed() REQUIRES(queue_);
    void handleVideoFrame(const Bytes& payload) REQUIRES(queue_);
    void handleAudioFrame(const Bytes& payload) REQUIRES(queue_);
    void resetDecoder() REQUIRES(queue_);
    void publish(std::shared_ptr<PixelBuffer> picture, Reverado::VideoOrientation orientation,
                 Reverado::VideoCodec codec);
    void setState(State state) REQUIRES(queue_);
    template <typename F> void updateStats(F change);

    const Uuid id_;
    const Target target_;
    const std::string appName_;
    const std::string appVersion_;
    const std::string os_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<ServiceResolver> resolver_;

    QueueConfined queue_;
    std::shared_ptr<CompanionConnection> connection_ GUARDED_BY(queue_);
    std::shared_ptr<void> lookup_ GUARDED_BY(queue_);
    Reverado::FrameReassembler reassembler_ GUARDED_BY(queue_);
    bool running_ GUARDED_BY(queue_) = false;
    int attempt_ GUARDED_BY(queue_) = 0;
    std::uint64_t generation_ GUARDED_BY(queue_) = 0;
    std::optional<Reverado::HelloInfo> senderHello_ GUARDED_BY(queue_);
    std::unique_ptr<CompanionDecoder> decoder_ GUARDED_BY(queue_);
    std::vector<Bytes> parameterSets_ GUARDED_BY(queue_);
    std::optional<MainQueue::TimePoint> lastKeyFrameRequest_ GUARDED_BY(queue_);
    std::optional<std::int64_t> audioClock_ GUARDED_BY(queue_); ///< next audio frame's place, 48 kHz samples
    std::vector<float> audioScratch_ GUARDED_BY(queue_);
    std::function<void(const State&)> onStateChange_ GUARDED_BY(queue_);

    mutable Mutex latestMutex_;
    std::optional<Image> latest_ GUARDED_BY(latestMutex_);
    Size size_ GUARDED_BY(latestMutex_){1920, 1080};

    mutable Mutex statsMutex_;
    Stats stats_ GUARDED_BY(statsMutex_);

    PCMRingSource ring_;
    std::atomic<int> decodersMade_{0};
};

} // namespace divezuz
