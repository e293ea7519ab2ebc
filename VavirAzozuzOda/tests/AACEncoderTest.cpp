/*
 * Feeds a generated sine tone through the AAC encoder and checks both the packet times and the
 * sound that libavcodec decodes from the packets. encodeTone collects packets through the
 * encoder's callback, and decode returns one block of samples per packet, so packet i and block i
 * can be compared with the tone at that packet's time. The tests cover the direct 48 kHz stereo
 * path, the sample queue across uneven blocks and time jumps, other rates and mono, and refused
 * formats.
 */
#include "VavirAzozuzOda/encoding/AACEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace divezuz;

namespace {

// At 48 kHz one cycle is 48 samples. 1024 samples are 21 cycles and 16 samples, a third of a cycle
// off; 1088 are 22 cycles and 32 samples, two thirds off.
constexpr double toneHz = 1000; // a shift of 1024 or 1088 samples puts it far out of phase
constexpr double amplitude = 0.5;
// Being far from zero, it exposes packet times that are counted from zero instead of from the
// first append.
const MediaTime origin = MediaTime::make(1000 * 48000, 48000); // host seconds × 48 kHz

// Interleaved stereo with the same value in both channels. The phase follows the absolute frame
// number, so consecutive blocks join without a click and a block can be regenerated later from its
// start frame alone.
std::vector<float> tone(std::int64_t firstFrame, int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        float v = static_cast<float>(amplitude *
                                     std::sin(2 * std::numbers::pi * toneHz * (firstFrame + i) / 48000.0));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

using Packets = std::vector<std::shared_ptr<const EncodedPacket>>;

/// Appends `seconds` of the tone in 10 ms blocks at 48 kHz.
Packets encodeTone(AACEncoder& encoder, double seconds, int block = 480) {
    Packets packets;
    encoder.setOnPacket([&](std::shared_ptr<const EncodedPacket> p) { packets.push_back(std::move(p)); });
    const auto total = static_cast<std::int64_t>(seconds * 48000);
    // Two seconds are 96,000 frames, or 200 blocks of 480. Since 480 does not divide 1024, frame
    // boundaries fall inside blocks. No flush follows, so a last partial frame stays out of the
    // result.
    for (std::int64_t pos = 0; pos < total; pos += block) {
        auto samples = tone(pos, block);
        encoder.append(samples.data(), static_cast<std::uint32_t>(block),
                       origin + MediaTime::make(pos, 48000));
    }
    return packets;
}

/// Decodes every packet and returns, per packet, its left-channel samples.
std::vector<std::vector<float>> decode(const AudioFormat& format, const Packets& packets) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    auto asc = format.audioSpecificConfig();
    // Allocated with FFmpeg's own allocator because avcodec_free_context frees it. The zeroed
    // padding is required by the bitstream reader, and the configuration has to be in place before
    // avcodec_open2 reads it.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, asc.data(), asc.size());
    ctx->extradata_size = static_cast<int>(asc.size());
    EXPECT_EQ(avcodec_open2(ctx, decoder, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::vector<float>> out;
    for (const auto& p : packets) {
        // The decoder may read past the end of the payload, so each packet is copied into a
        // zero-padded buffer. The packet merely borrows this memory, and av_packet_free leaves it
        // alone.
        std::vector<std::uint8_t> buffer(p->data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(buffer.data(), p->data.data(), p->data.size());
        pkt->data = buffer.data();
        pkt->size = static_cast<int>(p->data.size());
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        std::vector<float> samples;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // The samples are read as planar float, where plane 0 is the left channel, or the
            // single channel of a mono stream.
            const auto* left = reinterpret_cast<const float*>(frame->data[0]);
            samples.insert(samples.end(), left, left + frame->nb_samples);
            av_frame_unref(frame);
        }
        // Pushed even when the packet produced no frame, which keeps the result's indexes in step
        // with the packets.
        out.push_back(std::move(samples));
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

} // namespace

TEST(AACEncoder, ToneDecodesToTheSameToneAtThePacketTimes) {
    auto encoder = AACEncoder::create(AudioTrackProfile("A1", 48000, 2, 160, 1));
    ASSERT_TRUE(encoder) << encoder.error().message();
    Packets packets = encodeTone(**encoder, 2.0);
    // 96,000 frames hold 93 full frames of 1024; the lower limit leaves room for packets the
    // encoder still holds back.
    ASSERT_GE(packets.size(), 90u);

    // Stamped from the encoder's own times: the first packet carries the origin, then every 1024.
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = *packets[i];
        EXPECT_EQ(p.pts, origin + MediaTime::make(1024 * static_cast<std::int64_t>(i), 48000)) << i;
        EXPECT_EQ(p.dts, p.pts);
        EXPECT_EQ(p.duration, MediaTime::make(1024, 48000));
        EXPECT_TRUE(p.isKeyframe);
        EXPECT_FALSE(p.isVideo());
        EXPECT_EQ(p.audio, (AudioFormat{48000, 2, 160}));
        EXPECT_EQ(p.track, TrackID::audio("A1"));
    }

    auto decoded = decode((*encoder)->format(), packets);
    // The limit of -30 dB means an error energy below a thousandth of the signal's. A shift of a
    // third of a cycle would give about three times the signal's energy, near +5 dB.
    double errorEnergy = 0, signalEnergy = 0;
    // The first packets lack the priming packet before them; judge the settled stream.
    for (std::size_t i = 2; i < decoded.size(); ++i) {
        // Stops the test on a short block, because the loop below indexes 1024 samples.
        ASSERT_EQ(decoded[i].size(), 1024u);
        const std::int64_t start = (packets[i]->pts - origin).convertScale(48000).value;
        auto expected = tone(start, 1024);
        for (int j = 0; j < 1024; ++j) {
            // The decoded block is one channel, the expected tone interleaved stereo, hence j
            // against 2 * j.
            const double d = decoded[i][j] - expected[2 * j];
            errorEnergy += d * d;
            signalEnergy += expected[2 * j] * expected[2 * j];
        }
    }
    // A stream shifted by a frame or more would be out of phase and fail by far.
    EXPECT_LT(10 * std::log10(errorEnergy / signalEnergy), -30);
}

TEST(AACEncoder, FifoCollectsPartialFramesAndIgnoresLaterTimes) {
    auto encoder = AACEncoder::create(AudioTrackProfile("A1", 48000, 2, 128, 1));
    ASSERT_TRUE(encoder);
    Packets packets;
    (*encoder)->setOnPacket([&](std::shared_ptr<const EncodedPacket> p) { packets.push_back(std::move(p)); });
    auto samples = tone(0, 1000);
    (*encoder)->append(samples.data(), 1000, origin);
    // The queue counts single samples, not frames: 1000 stereo frames are 2000.
    EXPECT_EQ((*encoder)->fifoSamples(), 2000u);
    // These 24 frames complete the first 1024 and empty the queue. They are passed with the origin
    // again, although they start 1000 frames later, and the packet times must not react.
    samples = tone(1000, 24);
    (*encoder)->append(samples.data(), 24, origin);
    EXPECT_EQ((*encoder)->fifoSamples(), 0u);
    // A stall: the appended times jump by 5 s, the packet times do not.
    for (int block = 0; block < 20; ++block) {
        // Twenty blocks of 512 add ten frames of 1024, for eleven in total; at least five packets
        // are asked for below.
        samples = tone(1024 + block * 512, 512);
        (*encoder)->append(samples.data(), 512, origin + MediaTime::make(5 * 48000 + block * 512, 48000));
    }
    ASSERT_GE(packets.size(), 5u);
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i]->pts, origin + MediaTime::make(1024 * static_cast<std::int64_t>(i), 48000));
    EXPECT_EQ((*encoder)->format().bitrateKbps, 128);
}

TEST(AACEncoder, OtherRatesAndMonoGoThroughTheResampler) {
    for (auto [rate, channels] : {std::pair{44100, 2}, std::pair{48000, 1}}) {
        auto encoder = AACEncoder::create(AudioTrackProfile("A2", rate, channels, 96, 2));
        ASSERT_TRUE(encoder) << rate;
        // 10 ms of 48 kHz input is 441 frames at 44.1 kHz: blocks that never divide a frame evenly.
        Packets packets = encodeTone(**encoder, 1.0);
        // One second holds 43 full frames at 44.1 kHz and 46 at 48 kHz, so 40 suits both.
        ASSERT_GE(packets.size(), 40u) << rate;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // Times count in the output rate: packet 1 starts 1024/44100 s after the origin, about
            // 23.2 ms, against 21.3 ms at 48 kHz.
            EXPECT_EQ(packets[i]->pts, origin + MediaTime::make(1024 * static_cast<std::int64_t>(i), rate));
            EXPECT_EQ(packets[i]->duration, MediaTime::make(1024, rate));
        }
        auto decoded = decode((*encoder)->format(), packets);
        // Judges the level alone, not the waveform: the peak has to land between 0.4 and 0.6.
        double peak = 0;
        for (std::size_t i = 2; i < decoded.size(); ++i)
            for (float v : decoded[i])
                peak = std::max(peak, std::abs(static_cast<double>(v)));
        EXPECT_NEAR(peak, amplitude, 0.1) << rate;
    }
}

// The two refusals carry different codes, so a caller can tell a bad channel count from a bad
// rate.
TEST(AACEncoder, RefusesFormatsItCannotBuild) {
    auto noChannels = AACEncoder::create(AudioTrackProfile("A1", 48000, 0, 160, 1));
    ASSERT_FALSE(noChannels);
    EXPECT_EQ(noChannels.error(), EncoderError::createFailed(-1));
    auto badRate = AACEncoder::create(AudioTrackProfile("A1", 12345678, 2, 160, 1));
    ASSERT_FALSE(badRate);
    EXPECT_EQ(badRate.error(), EncoderError::createFailed(-2));
}
