#pragma once
/// The format records of a video encode and an audio encode, with the FLV sequence headers that announce
/// them on a stream.

#include "VavirAzozuzOda/model/VideoCodec.h"
#include "platform/foundation/Bytes.h"

#include <array>
#include <cstdint>

namespace divezuz {

struct VideoFormat {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    double fps = 0;
    int bitrateKbps = 0;
    /// avcC for H.264, hvcC for HEVC, empty for ProRes, exactly as the encoder reported it.
    Bytes configurationRecord;

    /// The video tag body sent before the first frame.
    Bytes sequenceHeaderTag() const;
    bool operator==(const VideoFormat&) const = default;
};

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitrateKbps = 0;

    std::array<std::uint8_t, 2> audioSpecificConfig() const;
    /// The audio tag body sent before the first frame.
    Bytes sequenceHeaderTag() const;
    bool operator==(const AudioFormat&) const = default;
};

} // namespace divezuz
