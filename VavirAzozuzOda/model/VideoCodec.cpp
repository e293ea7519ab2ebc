#include "VavirAzozuzOda/model/VideoCodec.h"

namespace divezuz {

namespace {
struct CodecRow {
    VideoCodec codec;
    std::string_view raw, fourCC, displayName;
};
constexpr std::array<CodecRow, 3> codecRows = {{
    {VideoCodec::h264, "h264", "avc1", "H.264"},
    {VideoCodec::hevc, "hevc", "hvc1", "HEVC"},
    {VideoCodec::prores422, "prores422", "apcn", "ProRes 422"},
}};
const CodecRow& codecRow(VideoCodec codec) {
    return codecRows[static_cast<std::size_t>(codec)];
}
} // namespace

std::string_view toString(VideoCodec codec) {
    return codecRow(codec).raw;
}

std::optional<VideoCodec> videoCodecFromString(std::string_view text) {
    for (const auto& r : codecRows)
        if (r.raw == text) return r.codec;
    return std::nullopt;
}

std::string_view fourCC(VideoCodec codec) {
    return codecRow(codec).fourCC;
}
std::string_view displayName(VideoCodec codec) {
    return codecRow(codec).displayName;
}
bool isStreamable(VideoCodec codec) {
    return codec != VideoCodec::prores422;
}

} // namespace divezuz
