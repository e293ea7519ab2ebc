#pragma once
/// The video codecs an encode can use; only H.264 and HEVC can be streamed.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class VideoCodec { h264, hevc, prores422 };

inline constexpr std::array<VideoCodec, 3> allVideoCodecs = {VideoCodec::h264, VideoCodec::hevc,
                                                             VideoCodec::prores422};
inline constexpr std::array<VideoCodec, 2> streamableVideoCodecs = {VideoCodec::h264, VideoCodec::hevc};

std::string_view toString(VideoCodec codec);
std::optional<VideoCodec> videoCodecFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<VideoCodec> fromString(std::string_view text, VideoCodec*) {
    return videoCodecFromString(text);
}

/// The codec type of the compression session and the FourCC of enhanced-RTMP video tags.
std::string_view fourCC(VideoCodec codec);
std::string_view displayName(VideoCodec codec);
bool isStreamable(VideoCodec codec);

} // namespace divezuz
