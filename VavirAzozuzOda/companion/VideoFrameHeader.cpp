/*
 * Reads the video payload of a frame: a length, a JSON header of that size, then the picture
 * bytes. parseVideoPayload cuts these apart and hands the JSON to fromJson, which accepts it only
 * when each field is present and valid. The name conversions above them serve both reading and
 * writing, so a header survives a round trip.
 */
#include "VavirAzozuzOda/companion/VideoFrameHeader.h"

#include "VavirAzozuzOda/companion/ReveradoJson.h"

#include <array>
#include <limits>

namespace divezuz::Reverado {

namespace {
constexpr std::array<std::string_view, 4> orientationNames = {"portrait", "portraitUpsideDown",
                                                              "landscapeLeft", "landscapeRight"};
// Held as a signed 64-bit value because readInteger takes its bounds in that type.
constexpr std::int64_t u32Max = std::numeric_limits<std::uint32_t>::max();
} // namespace

std::string_view toString(VideoOrientation value) {
    // The enumerator's number is the index, so the table has to follow the enumeration's order.
    return orientationNames[std::size_t(value)];
}

std::optional<VideoOrientation> fromString(std::string_view text, VideoOrientation*) {
    for (std::size_t i = 0; i < orientationNames.size(); ++i)
        if (orientationNames[i] == text) return VideoOrientation(i);
    return std::nullopt;
}

std::string_view toString(VideoCodec value) {
    // Anything other than h265 is written as "avc", so a further codec would need its own branch
    // here and in fromString.
    return value == VideoCodec::h265 ? "hevc" : "avc";
}

std::optional<VideoCodec> fromString(std::string_view text, VideoCodec*) {
    if (text == "hevc") return VideoCodec::h265;
    if (text == "avc") return VideoCodec::h264;
    return std::nullopt;
}

Json VideoFrameHeader::toJson() const {
    return Json{{"timestamp", timestamp},
                {"frameNumber", frameNumber},
                {"width", width},
                {"height", height},
                {"dataSize", dataSize},
                {"isKeyFrame", isKeyFrame},
                {"orientation", toString(orientation)},
                {"codec", toString(codec)}};
}

std::optional<VideoFrameHeader> VideoFrameHeader::fromJson(const Json& json) {
    using namespace wire;
    auto timestamp = readUnsigned64(json, "timestamp");
    auto frameNumber = readUnsigned64(json, "frameNumber");
    // The upper bound makes the narrowing casts below exact: 4294967296 is refused here, where a
    // bare cast would turn it into 0.
    auto width = readInteger(json, "width", 0, u32Max);
    auto height = readInteger(json, "height", 0, u32Max);
    auto dataSize = readInteger(json, "dataSize", 0, u32Max);
    auto isKeyFrame = readBoolean(json, "isKeyFrame");
    auto orientation = readCase<VideoOrientation>(json, "orientation");
    auto codec = readCase<VideoCodec>(json, "codec");
    if (!timestamp || !frameNumber || !width || !height || !dataSize || !isKeyFrame || !orientation || !codec)
        return std::nullopt;
    // Values are matched to members by position, so their order must stay that of the struct's
    // fields.
    return VideoFrameHeader{*timestamp,
                            *frameNumber,
                            std::uint32_t(*width),
                            std::uint32_t(*height),
                            std::uint32_t(*dataSize),
                            *isKeyFrame,
                            *orientation,
                            *codec};
}

std::optional<VideoPayload> parseVideoPayload(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) return std::nullopt;
    const std::uint32_t length = std::uint32_t(payload[0]) << 24 | std::uint32_t(payload[1]) << 16 |
                                 std::uint32_t(payload[2]) << 8 | payload[3];
    // The size is known to be at least 4, so the subtraction can't wrap. In a 100-byte payload a
    // length of 96 fits exactly and 97 is refused.
    if (length > maxVideoHeaderLength || payload.size() - 4 < length) return std::nullopt;
    auto json = wire::parseObject(payload.subspan(4, length));
    if (!json) return std::nullopt;
    auto header = VideoFrameHeader::fromJson(*json);
    if (!header) return std::nullopt;
    // With a length of 60, the JSON fills bytes 4 to 63 and the picture starts at 64. It is
    // copied, so the result does not depend on the received buffer, and it may be empty.
    const auto rest = payload.subspan(4 + length);
    return VideoPayload{*header, Bytes(rest.begin(), rest.end())};
}

} // namespace divezuz::Reverado
