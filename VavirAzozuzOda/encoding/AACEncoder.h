#pragma once
/// Turns one mixer track's PCM into timed AAC-LC packets for one audio encode.

#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"
#include "VavirAzozuzOda/encoding/EncodedPacket.h"
#include "VavirAzozuzOda/encoding/EncoderError.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace divezuz {

/// Appends come from one queue (the audio encode pump); `onPacket` runs inside `append`, under the
/// encoder's lock, so it must not call back into the same encoder.
class AACEncoder {
public:
    using PacketHandler = std::function<void(std::shared_ptr<const EncodedPacket>)>;

    /// AAC frames hold this many samples per channel.
    static constexpr int frameSamples = 1024;

    /// Fails with createFailed −1 (PCM formats), −2 (the AAC codec) or −3 (the resampler).
    static std::expected<std::unique_ptr<AACEncoder>, EncoderError> create(const AudioTrackProfile& track,
                                                                           double inputRate = 48000);
    ~AACEncoder();
    AACEncoder(const AACEncoder&) = delete;
    AACEncoder& operator=(const AACEncoder&) = delete;

    /// `interleaved` holds at least frames × 2 stereo float samples at the input rate; `pts` is the
    /// time of the first. Only the first call's time is used: packet times follow from the origin
    /// and the samples encoded, so gaps and jitter in the appended times never reach the packets.
    void append(const float* interleaved, std::uint32_t frames, MediaTime pts);

    void setOnPacket(PacketHandler handler);
    const AudioFormat& format() const { return format_; }
    const AudioTrackProfile& track() const { return track_; }
    double inputRate() const { return inputRate_; }
    /// Interleaved samples waiting for a whole frame.
    std::size_t fifoSamples() const;

private:
    struct Codec;
    AACEncoder(const AudioTrackProfile& track, double inputRate);

    void encodeFrame(const float* interleaved);
    void receivePackets();

    const AudioTrackProfile track_;
    const double inputRate_;
    const AudioFormat format_;
    PacketHandler onPacket_;
    std::vector<float> fifo_;
    std::optional<MediaTime> originPTS_;
    std::int64_t samplesFed_ = 0;
    std::unique_ptr<Codec> codec_;
    mutable std::mutex lock_;
};

} // namespace divezuz
