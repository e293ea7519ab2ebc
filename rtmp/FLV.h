#pragma once
/// FLV tag bodies carried by RTMP audio and video messages: classic AVC, enhanced-RTMP video with a
/// FourCC, AAC, and the stream metadata script values.

#include "rtmp/AMF0Value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::FLV {

using Body = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::uint8_t avcCodecID = 7;
inline constexpr std::uint8_t aacSoundFormat = 10;

enum class FrameType : std::uint8_t { key = 1, inter = 2 };
std::optional<FrameType> frameTypeFromRaw(std::uint8_t raw);

enum class ExPacketType : std::uint8_t {
    sequenceStart = 0,
    codedFrames = 1,
    sequenceEnd = 2,
    codedFramesX = 3,
    metadata = 4
};
std::optional<ExPacketType> exPacketTypeFromRaw(std::uint8_t raw);

/// AVC packet types of the classic video header and AAC packet types of the audio header.
inline constexpr std::uint8_t avcSequenceHeaderType = 0, avcNALUType = 1, avcEndOfSequenceType = 2;
inline constexpr std::uint8_t aacSequenceHeaderType = 0, aacRawType = 1;
/// AAC, 44 kHz rate code, 16-bit, stereo: the same for every AAC stream.
inline constexpr std::uint8_t aacAudioHeader = 0xAF;

struct Metadata {
    int width = 0;
    int height = 0;
    double frameRate = 0;
    int videoKbps = 0;
    std::string videoCodec; ///< FourCC text, "avc1" for H.264
    int audioKbps = 0;
    int audioSampleRate = 0;
    int audioChannels = 0;
    std::string encoder;
    bool operator==(const Metadata&) const = default;
};

Body avcSequenceHeader(ByteSpan avcC);
Body avcFrame(ByteSpan frame, bool keyframe, std::int32_t compositionTimeMs);
Body avcEndOfSequence();
Body exVideoSequenceStart(std::string_view fourCC, ByteSpan configurationRecord);
Body exVideoFrame(std::string_view fourCC, ByteSpan frame, bool keyframe);
Body exVideoFrameWithCTS(std::string_view fourCC, ByteSpan frame, bool keyframe,
                         std::int32_t compositionTimeMs);
Body exVideoSequenceEnd(std::string_view fourCC);
Body aacSequenceHeader(ByteSpan audioSpecificConfig);
Body aacFrame(ByteSpan frame);

/// AAC-LC AudioSpecificConfig; rates outside the standard table are written as 48 kHz.
std::array<std::uint8_t, 2> audioSpecificConfig(int sampleRate, int channels);
/// The first four bytes of the text folded big-endian into a number.
double fourCCNumber(std::string_view fourCC);
/// "@setDataFrame", "onMetaData" and the metadata array.
std::vector<AMF0Value> setDataFrame(const Metadata& metadata);

} // namespace divezuz::FLV
