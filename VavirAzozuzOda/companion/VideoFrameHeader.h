#pragma once
/// The header in front of each picture from the phone, its orientation and codec vocabulary, and what a
/// video payload holds (its JSON form and its reading: CompanionJson.h).

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <optional>
#include <string_view>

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
};

/// Headers longer than this are dropped unread: a real one is a few hundred bytes.
inline constexpr std::uint32_t maxVideoHeaderLength = 64u << 10;

struct VideoPayload {
    VideoFrameHeader header;
    Bytes bitstream; ///< Annex B, possibly empty
};

} // namespace divezuz::Reverado
