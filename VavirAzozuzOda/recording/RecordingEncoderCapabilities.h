#pragma once
/// Which video encoders this machine offers for recording, for diagnostics only: nothing is configured
/// from it.

#include <cstdint>
#include <string>
#include <vector>

namespace divezuz::RecordingEncoderCapabilities {

struct Report {
    bool proRes422 = false;
    bool proRes422Hardware = false;
    bool hevcQuality = false;
    bool h264Quality = false;
    bool hevcConstantQualityFactor = false;
    bool h264ConstantQualityFactor = false;
    std::vector<std::string> encoders; ///< display names, " [hw]" after hardware ones

    /// "ProRes422=… (hw …) HEVC Quality=… CQF=… H.264 Quality=… CQF=…"; the encoder list is left out.
    std::string description() const;
    bool operator==(const Report&) const = default;
};

struct Encoder {
    std::string name;
    std::uint32_t codec = 0; ///< the codec's FourCC, 0 when it has none here
    bool hardware = false;
};

/// Opens a small session of each codec to see what it accepts.
Report probe(int width, int height);
std::vector<Encoder> encoderList();

} // namespace divezuz::RecordingEncoderCapabilities
