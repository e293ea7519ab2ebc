#pragma once
/// The JSON header in front of each picture from the phone, its orientation and codec vocabulary, and
/// splitting a video payload into header and bitstream.

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace divezuz::Reverado {

enum class VideoOrientation { portrait, portraitUpsideDown, landscapeLeft, landscapeRight };
std::string_view toString(VideoOrientation value);
std::optional<VideoOrientation> fromString(std::string_view text, VideoOrientation*);

enum class VideoCodec { h265, h264 };
/// "hevc" and "avc".
std::string_view toString(VideoCodec value);
std::optional<VideoCodec> fromString(std::string_view text, VideoCodec*);

struct VideoFrameHeader {
    std::uint64_t timestamp = 0; ///< microseconds
    std::uint64_t frameNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dataSize = 0; ///< the phone's word only; never checked
    bool isKeyFrame = false;
    VideoOrientation orientation = VideoOrientation::landscapeLeft;
    VideoCodec codec = VideoCodec::h264;
    bool operator==(const VideoFrameHeader&) const = default;

    Json toJson() const;
    /// Every key required; a number out of its field's range or an unknown name fails.
    static std::optional<VideoFrameHeader> fromJson(const Json& json);
};

/// Headers longer than this are dropped unread: a real one is a few hundred bytes.
inline constexpr std::uint32_t maxVideoHeaderLength = 64u << 10;

struct VideoPayload {
    VideoFrameHeader header;
    Bytes bitstream; ///< Annex B, possibly empty
};

/// None when the payload is too short for its header length, the header is over the limit, or the
/// header does not decode.
std::optional<VideoPayload> parseVideoPayload(std::span<const std::uint8_t> payload);

} // namespace divezuz::Reverado
