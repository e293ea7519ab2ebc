/*
 * Builds FLV sequence headers from the stored formats; the audio header depends on sample rate and
 * channel count, not on bitrate.
 */
#include "VavirAzozuzOda/encoding/MediaFormats.h"

#include "rtmp/FLV.h"

namespace divezuz {

Bytes VideoFormat::sequenceHeaderTag() const {
    if (codec == VideoCodec::h264) return FLV::avcSequenceHeader(configurationRecord);
    // Codecs other than H.264 are announced by their FourCC.
    return FLV::exVideoSequenceStart(fourCC(codec), configurationRecord);
}

std::array<std::uint8_t, 2> AudioFormat::audioSpecificConfig() const {
    return FLV::audioSpecificConfig(sampleRate, channels);
}

Bytes AudioFormat::sequenceHeaderTag() const {
    return FLV::aacSequenceHeader(audioSpecificConfig());
}

} // namespace divezuz
