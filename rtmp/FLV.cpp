/*
 * Assembles the bodies of audio and video messages: a short header chosen by codec family and
 * packet type, then the caller's bytes unchanged. Classic AVC bodies start with a frame and codec
 * byte, a packet type and a 24-bit composition time; the ex variants start with a flagged byte and
 * a FourCC. AAC bodies have a two-byte header. The stream description is returned as AMF0 values,
 * not yet encoded.
 */
#include "rtmp/FLV.h"

#include "rtmp/ByteWriter.h"

namespace divezuz::FLV {

namespace {
constexpr std::uint8_t exHeaderBit = 0x80;

// Bit 7 marks the extended layout, the bits from 4 up hold the frame type and the low four the
// packet type. A keyframe with codedFramesX gives 0x80 | 0x10 | 3 = 0x93.
std::uint8_t exHeader(bool keyframe, ExPacketType type) {
    auto frame = keyframe ? FrameType::key : FrameType::inter;
    return static_cast<std::uint8_t>(exHeaderBit | (static_cast<std::uint8_t>(frame) << 4) |
                                     static_cast<std::uint8_t>(type));
}

// Frame type in the high four bits, codec in the low four: 0x17 for a keyframe, 0x27 for an inter
// frame.
std::uint8_t classicHeader(bool keyframe) {
    auto frame = keyframe ? FrameType::key : FrameType::inter;
    return static_cast<std::uint8_t>((static_cast<std::uint8_t>(frame) << 4) | avcCodecID);
}
} // namespace

std::optional<FrameType> frameTypeFromRaw(std::uint8_t raw) {
    // The check comes before the cast so that a raw byte can never become a FrameType without an
    // enumerator.
    if (raw == 1 || raw == 2) return static_cast<FrameType>(raw);
    return std::nullopt;
}

std::optional<ExPacketType> exPacketTypeFromRaw(std::uint8_t raw) {
    if (raw <= 4) return static_cast<ExPacketType>(raw);
    return std::nullopt;
}

Body avcSequenceHeader(ByteSpan avcC) {
    ByteWriter w(avcC.size() + 5);
    w.u8(classicHeader(true));
    w.u8(avcSequenceHeaderType);
    // The composition time has no meaning for a configuration record but must still fill its three
    // bytes, or avcC would start at the wrong offset.
    w.u24(0);
    w.bytes(avcC);
    return w.take();
}

Body avcFrame(ByteSpan frame, bool keyframe, std::int32_t compositionTimeMs) {
    ByteWriter w(frame.size() + 5);
    w.u8(classicHeader(keyframe));
    w.u8(avcNALUType);
    // May be negative; -1 is written as FF FF FF.
    w.s24(compositionTimeMs);
    w.bytes(frame);
    return w.take();
}

Body avcEndOfSequence() {
    ByteWriter w(5);
    w.u8(classicHeader(true));
    w.u8(avcEndOfSequenceType);
    w.u24(0);
    return w.take();
}

Body exVideoSequenceStart(std::string_view fourCC, ByteSpan configurationRecord) {
    ByteWriter w(configurationRecord.size() + 5);
    w.u8(exHeader(true, ExPacketType::sequenceStart));
    w.fourCC(fourCC);
    w.bytes(configurationRecord);
    return w.take();
}

Body exVideoFrame(std::string_view fourCC, ByteSpan frame, bool keyframe) {
    ByteWriter w(frame.size() + 5);
    // This packet type carries no composition time, so the frame follows directly after the
    // FourCC. Use exVideoFrameWithCTS when presentation and decoding times differ.
    w.u8(exHeader(keyframe, ExPacketType::codedFramesX));
    w.fourCC(fourCC);
    w.bytes(frame);
    return w.take();
}

Body exVideoFrameWithCTS(std::string_view fourCC, ByteSpan frame, bool keyframe,
                         std::int32_t compositionTimeMs) {
    // One header byte, four for the FourCC and three for the composition time.
    ByteWriter w(frame.size() + 8);
    w.u8(exHeader(keyframe, ExPacketType::codedFrames));
    w.fourCC(fourCC);
    w.s24(compositionTimeMs);
    w.bytes(frame);
    return w.take();
}

Body exVideoSequenceEnd(std::string_view fourCC) {
    ByteWriter w(5);
    w.u8(exHeader(true, ExPacketType::sequenceEnd));
    w.fourCC(fourCC);
    return w.take();
}

Body aacSequenceHeader(ByteSpan audioSpecificConfig) {
    ByteWriter w(audioSpecificConfig.size() + 2);
    // The header byte does not depend on the stream's real rate or channel count; those travel in
    // the configuration that follows.
    w.u8(aacAudioHeader);
    w.u8(aacSequenceHeaderType);
    w.bytes(audioSpecificConfig);
    return w.take();
}

Body aacFrame(ByteSpan frame) {
    ByteWriter w(frame.size() + 2);
    w.u8(aacAudioHeader);
    w.u8(aacRawType);
    w.bytes(frame);
    return w.take();
}

std::array<std::uint8_t, 2> audioSpecificConfig(int sampleRate, int channels) {
    static constexpr std::array<int, 13> rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
    constexpr int aacLC = 2;
    // Index of 48000, kept when no table entry matches.
    int index = 3;
    for (std::size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == sampleRate) index = static_cast<int>(i);
    // Packs five bits of object type, four of rate index and four of channels, so the index
    // straddles both bytes. For 44100 Hz stereo the index is 4, giving 0x10 | 2 = 0x12 and 0 |
    // 0x10 = 0x10.
    return {static_cast<std::uint8_t>((aacLC << 3) | (index >> 1)),
            static_cast<std::uint8_t>(((index & 1) << 7) | ((channels & 0x0F) << 3))};
}

double fourCCNumber(std::string_view fourCC) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < fourCC.size() && i < 4; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(fourCC[i]);
    return static_cast<double>(v);
}

std::vector<AMF0Value> setDataFrame(const Metadata& m) {
    auto n = [](double v) { return AMF0Value::number(v); };
    // H.264 is announced by its classic codec number 7; other codecs use the FourCC as a number,
    // such as 0x68766331 for "hvc1".
    double codecID = m.videoCodec == "avc1" ? double(avcCodecID) : fourCCNumber(m.videoCodec);
    std::vector<AMF0Pair> pairs;
    pairs.reserve(14);
    pairs.emplace_back("duration", n(0));
    pairs.emplace_back("width", n(m.width));
    pairs.emplace_back("height", n(m.height));
    pairs.emplace_back("videodatarate", n(m.videoKbps));
    pairs.emplace_back("framerate", n(m.frameRate));
    pairs.emplace_back("videocodecid", n(codecID));
    pairs.emplace_back("audiodatarate", n(m.audioKbps));
    pairs.emplace_back("audiosamplerate", n(m.audioSampleRate));
    pairs.emplace_back("audiosamplesize", n(16));
    pairs.emplace_back("audiochannels", n(m.audioChannels));
    pairs.emplace_back("stereo", AMF0Value::boolean(m.audioChannels == 2));
    pairs.emplace_back("audiocodecid", n(aacSoundFormat));
    pairs.emplace_back("encoder", AMF0Value::string(m.encoder));
    pairs.emplace_back("filesize", n(0));
    return {AMF0Value::string("@setDataFrame"), AMF0Value::string("onMetaData"),
            AMF0Value::ecmaArray(std::move(pairs))};
}

} // namespace divezuz::FLV
