#pragma once
/// Encodes one canvas's frames for one profile into H.264, HEVC or ProRes 422 packets, with the
/// profile's rate control and a fixed key-frame cadence.

#include "VavirAzozuzOda/encoding/EncodedPacket.h"
#include "VavirAzozuzOda/encoding/EncoderError.h"
#include "VavirAzozuzOda/encoding/EncodingProfile.h"
#include "VavirAzozuzOda/encoding/VideoFrame.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/MediaTime.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct AVPacket;

namespace divezuz {

/// Callers (canvas render threads) only call `encodeAsync`, which returns at once; every call into
/// the codec happens on the encoder's own serial queue "encoder.submit", where packets are also
/// handed to `onPacket`.
class VideoEncoder {
public:
    struct Counters {
        int framesIn = 0;
        int framesOut = 0;
        int keyframesOut = 0;
        /// Frames the codec refused plus outputs it could not deliver.
        int errors = 0;
        std::int64_t bytesOut = 0;
        /// Frames refused because `backlogLimit` frames were already waiting.
        int droppedBeforeEncode = 0;
        double maxSubmitMs = 0;

        bool operator==(const Counters&) const = default;
    };

    using PacketHandler = std::function<void(std::shared_ptr<const EncodedPacket>)>;

    /// The codecs here are the platform's software encoders; `requireHardware` is accepted for
    /// callers that ask and changes nothing.
    static std::expected<std::unique_ptr<VideoEncoder>, EncoderError> create(const EncodingProfile& profile,
                                                                             bool requireHardware = true);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    /// Queues a frame; `frameIndex` counts the frames this caller gave this encoder, from 0. With the
    /// backlog full, a frame that repeats the picture taken before it is skipped, and a new picture
    /// takes the place of a waiting repeat when there is one; only then is a new picture skipped.
    void encodeAsync(VideoFrame frame, MediaTime pts, std::int64_t frameIndex);
    /// The step `encodeAsync` runs on the submit queue.
    void encode(const VideoFrame& frame, MediaTime pts, std::int64_t frameIndex);
    /// Forces the next frame that is not already a cadence key frame.
    void requestKeyframe() { forceNext_.store(true); }
    /// Emits every frame still inside the codec; waits for the submit queue. Not from that queue.
    void flush();
    void stopAccepting() { closed_.store(true); }
    /// Stops accepting, encodes what is queued, emits what is pending and closes the codec. Waits.
    void invalidate();

    bool isClosed() const { return closed_.load(); }
    int queueDepth() const { return pending_.load(); }
    /// The frames that may wait for the codec at once; beyond them `encodeAsync` refuses frames.
    int backlogLimit() const { return backlogLimit_; }
    std::optional<VideoFormat> format() const;
    const std::string& rateControl() const { return rateControl_; }
    Counters counters() const;
    const EncodingProfile& profile() const { return profile_; }
    /// Key frames every this many frames.
    std::int64_t gopFrames() const { return gopFrames_; }

    /// Set before the first frame; runs on the submit queue.
    void setOnPacket(PacketHandler handler) { onPacket_ = std::move(handler); }

private:
    struct Codec;
    explicit VideoEncoder(const EncodingProfile& profile);

    std::expected<void, EncoderError> open();
    void drain(bool final);
    void handleOutput(::AVPacket* packet);

    const EncodingProfile profile_;
    int fps_;
    int backlogLimit_;
    PacketHandler onPacket_;
    mutable std::mutex countersLock_;
    Counters counters_;
    mutable std::mutex formatLock_;
    std::optional<VideoFormat> format_;
    std::int64_t gopFrames_;
    std::string rateControl_ = "ConstantBitRate";
    std::atomic<bool> forceNext_{false};
    /// The cadence's last key-frame slot (frame index / `gopFrames_`); only touched on the submit queue.
    std::int64_t lastCadenceSlot_ = -1;
    std::atomic<bool> closed_{false};
    /// Frames taken and not yet encoded: those in `waiting_` and the one in the codec.
    std::atomic<int> pending_{0};
    struct Waiting {
        VideoFrame frame;
        MediaTime pts = MediaTime::zero();
        std::int64_t frameIndex = 0;
        /// The same picture as the frame taken before it.
        bool repeat = false;
    };
    std::mutex waitingLock_;
    /// In order; each has its job on the submit queue.
    std::vector<Waiting> waiting_;
    /// The picture of the last frame taken, to tell a repeat of it.
    std::weak_ptr<const void> lastTaken_;
    std::unique_ptr<Codec> codec_; ///< touched only on the submit queue once created
    SerialQueue submitQueue_{"encoder.submit", QueuePriority::Raised};
};

} // namespace divezuz
