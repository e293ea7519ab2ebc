#pragma once
/// Decodes the phone's H.264 or HEVC pictures in software, one access unit in, one '420v' picture out.

#include "VavirAzozuzOda/companion/VideoFrameHeader.h"
#include "platform/image/PixelBuffer.h"

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace divezuz {

class CompanionDecoder {
public:
    /// Pictures wider or taller than this are refused rather than converted.
    static constexpr int maxDimension = 4096;

    /// A decoder configured from a key frame's parameter sets (SPS, PPS; HEVC: VPS, SPS, PPS). None when a
    /// set is missing, the sets cannot be read or the codec refuses them.
    static std::unique_ptr<CompanionDecoder> make(const std::vector<Bytes>& parameterSets,
                                                  Reverado::VideoCodec codec);
    ~CompanionDecoder();
    CompanionDecoder(const CompanionDecoder&) = delete;
    CompanionDecoder& operator=(const CompanionDecoder&) = delete;

    Reverado::VideoCodec codec() const { return codec_; }

    /// Decodes one access unit of 4-byte length-prefixed units. The picture, none when the decoder holds
    /// it back (it should not, being set for low delay), or why decoding failed.
    std::expected<std::optional<std::shared_ptr<PixelBuffer>>, std::string>
    decode(std::span<const std::uint8_t> lengthPrefixed);

private:
    explicit CompanionDecoder(Reverado::VideoCodec codec) : codec_(codec) {}
    std::expected<std::shared_ptr<PixelBuffer>, std::string> convert();

    Reverado::VideoCodec codec_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

} // namespace divezuz
