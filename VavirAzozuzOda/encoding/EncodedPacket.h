#pragma once
/// One compressed access unit with its track, times and format, shared by every consumer of an encode.

#include "VavirAzozuzOda/encoding/MediaFormats.h"
#include "VavirAzozuzOda/encoding/TrackID.h"
#include "platform/foundation/Bytes.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace divezuz {

/// Immutable after creation except for the FLV body, which is built on demand and shared by the RTMP
/// outputs sending the packet at the time; packets that only go to recorders never build one.
class EncodedPacket {
public:
    /// Without a decode time the packet decodes at its presentation time.
    EncodedPacket(TrackID track, MediaTime pts, std::optional<MediaTime> dts, MediaTime duration,
                  bool isKeyframe, Bytes data, std::optional<VideoFormat> video = std::nullopt,
                  std::optional<AudioFormat> audio = std::nullopt);
    EncodedPacket(const EncodedPacket&) = delete;
    EncodedPacket& operator=(const EncodedPacket&) = delete;

    const TrackID track;
    const MediaTime pts;
    const MediaTime dts;
    const MediaTime duration;
    const bool isKeyframe; ///< always true for audio
    /// Length-prefixed NAL units of one frame, one ProRes frame, or one raw AAC frame.
    const Bytes data;
    const std::optional<VideoFormat> video;
    const std::optional<AudioFormat> audio;

    /// Packets are classified by their format, not by their track.
    bool isVideo() const { return video.has_value(); }
    /// What a send queue charges for the packet.
    std::int64_t wireSize() const { return static_cast<std::int64_t>(data.size()) + 20; }
    /// pts − dts in milliseconds, halves away from zero, limited to what the 24-bit FLV field holds.
    std::int32_t compositionTimeMs() const;
    /// The FLV tag body as a shared buffer that outputs send without copying: one body for every caller
    /// while any of them holds it. The packet itself does not keep it, so a packet held on after sending
    /// (the replay buffer's last seconds, a recorder's queue) costs its data once, not twice.
    std::shared_ptr<const Bytes> flvShared() const;

private:
    mutable std::mutex tagLock_;
    mutable std::weak_ptr<const Bytes> tagCache_;
};

} // namespace divezuz
