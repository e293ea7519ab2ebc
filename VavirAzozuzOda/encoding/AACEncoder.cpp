/*
 * Encodes interleaved stereo float audio as AAC-LC packets in a track's sample rate and channel
 * count. `create` sets up the codec, and a resampler if the input differs from the track. `append`
 * then queues samples in a FIFO, cuts whole frames from it, and passes each through encodeFrame
 * and receivePackets to the handler. All of that runs on the caller's thread with lock_ held, the
 * handler included. Output times count samples from the first append's stamp.
 */
#include "VavirAzozuzOda/encoding/AACEncoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace divezuz {

// Owns the FFmpeg objects. The free functions accept null pointers, so each early return in
// `create` releases just what was allocated by then.
struct AACEncoder::Codec {
    AVCodecContext* ctx = nullptr;
    // Null when the input is already stereo at the track's rate; `append` then queues the samples
    // unchanged.
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Codec() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        avcodec_free_context(&ctx);
    }
};

AACEncoder::AACEncoder(const AudioTrackProfile& track, double inputRate)
    : track_(track), inputRate_(inputRate), format_{track.sampleRate, track.channels, track.bitrateKbps} {}

// Defined here because destroying codec_ needs the complete Codec type.
AACEncoder::~AACEncoder() = default;

std::expected<std::unique_ptr<AACEncoder>, EncoderError> AACEncoder::create(const AudioTrackProfile& track,
                                                                            double inputRate) {
    // Written as !(inputRate > 0) so that NaN is refused along with zero and negative rates.
    if (track.sampleRate <= 0 || track.channels < 1 || track.channels > 8 || !(inputRate > 0) ||
        inputRate > 1e6)
        return std::unexpected(EncoderError::createFailed(-1));
    std::unique_ptr<AACEncoder> encoder(new AACEncoder(track, inputRate));
    auto codec = std::make_unique<Codec>();

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac || !(codec->ctx = avcodec_alloc_context3(aac)))
        return std::unexpected(EncoderError::createFailed(-2));
    AVCodecContext* ctx = codec->ctx;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = track.sampleRate;
    av_channel_layout_default(&ctx->ch_layout, track.channels);
    ctx->bit_rate = static_cast<std::int64_t>(track.bitrateKbps) * 1000;
    ctx->time_base = AVRational{1, track.sampleRate};
    ctx->profile = FF_PROFILE_AAC_LOW;
    // The frame buffer, the FIFO cutting and the packet durations all rely on frameSamples, so a
    // codec with another frame size is refused.
    if (avcodec_open2(ctx, aac, nullptr) < 0 || ctx->frame_size != frameSamples)
        return std::unexpected(EncoderError::createFailed(-2));

    codec->frame = av_frame_alloc();
    codec->packet = av_packet_alloc();
    if (!codec->frame || !codec->packet) return std::unexpected(EncoderError::createFailed(-1));
    codec->frame->format = AV_SAMPLE_FMT_FLTP;
    codec->frame->sample_rate = track.sampleRate;
    codec->frame->nb_samples = frameSamples;
    if (av_channel_layout_copy(&codec->frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(codec->frame, 0) < 0)
        return std::unexpected(EncoderError::createFailed(-1));

    const int inRate = static_cast<int>(std::lround(inputRate));
    // Mono at the same rate also needs the resampler, for the mixdown.
    if (inRate != track.sampleRate || track.channels != 2) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&codec->resampler, &ctx->ch_layout, AV_SAMPLE_FMT_FLT, track.sampleRate,
                                &stereo, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr) < 0 ||
            !codec->resampler)
            return std::unexpected(EncoderError::createFailed(-3));
        av_opt_set_int(codec->resampler, "filter_size", 32, 0); // high-quality conversion
        if (track.channels == 1) {
            // Mono is the average of both sides, so a centred source keeps its level and never clips.
            const double halves[2] = {0.5, 0.5};
            // The matrix has to be set before swr_init. The stride of 2 is the number of input
            // channels in a row.
            if (swr_set_matrix(codec->resampler, halves, 2) < 0)
                return std::unexpected(EncoderError::createFailed(-3));
        }
        if (swr_init(codec->resampler) < 0) return std::unexpected(EncoderError::createFailed(-3));
    }
    encoder->codec_ = std::move(codec);
    return encoder;
}

void AACEncoder::setOnPacket(PacketHandler handler) {
    std::lock_guard guard(lock_);
    onPacket_ = std::move(handler);
}

std::size_t AACEncoder::fifoSamples() const {
    std::lock_guard guard(lock_);
    // Counts single values over all channels: 100 waiting stereo frames give 200.
    return fifo_.size();
}

void AACEncoder::append(const float* interleaved, std::uint32_t frames, MediaTime pts) {
    std::lock_guard guard(lock_);
    // Only the first call's stamp is used, even if that call brings no samples; a gap or jump in
    // later stamps does not move the output.
    if (!originPTS_) originPTS_ = pts;
    if (frames > 0 && interleaved) {
        if (!codec_->resampler) {
            fifo_.insert(fifo_.end(), interleaved, interleaved + static_cast<std::size_t>(frames) * 2);
        } else {
            // Room for the converted samples plus a margin: 1024 frames from 44100 to 48000 Hz
            // give 1114 + 64 = 1178. The FIFO grows by this much and is cut back to what was
            // really produced.
            const auto capacity =
                static_cast<std::int64_t>(track_.sampleRate * static_cast<double>(frames) / inputRate_) + 64;
            const std::size_t before = fifo_.size();
            fifo_.resize(before + static_cast<std::size_t>(capacity) * track_.channels);
            auto* out = reinterpret_cast<std::uint8_t*>(fifo_.data() + before);
            auto* in = reinterpret_cast<const std::uint8_t*>(interleaved);
            // The resampler keeps its state between appends: the stream is never ended.
            int produced = swr_convert(codec_->resampler, &out, static_cast<int>(capacity), &in,
                                       static_cast<int>(frames));
            // A negative result is an error and adds nothing to the FIFO.
            fifo_.resize(before + static_cast<std::size_t>(std::max(produced, 0)) * track_.channels);
        }
    }
    const std::size_t frameValues = static_cast<std::size_t>(frameSamples) * track_.channels;
    std::size_t offset = 0;
    // With two and a half frames queued, two are encoded and the half waits for the next append.
    // Moving an offset and erasing once afterwards avoids shifting the FIFO for each frame.
    while (fifo_.size() - offset >= frameValues) {
        encodeFrame(fifo_.data() + offset);
        offset += frameValues;
    }
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void AACEncoder::encodeFrame(const float* interleaved) {
    AVFrame* frame = codec_->frame;
    // The codec may still hold a reference to the previous frame's data; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(frame) < 0) return;
    const int channels = track_.channels;
    for (int ch = 0; ch < channels; ++ch) {
        auto* plane = reinterpret_cast<float*>(frame->data[ch]);
        // Splits interleaved samples into one plane per channel, as the planar format needs: in
        // stereo, sample 3 of channel 1 comes from index 3 * 2 + 1 = 7.
        for (int i = 0; i < frameSamples; ++i)
            plane[i] = interleaved[i * channels + ch];
    }
    frame->pts = samplesFed_;
    if (avcodec_send_frame(codec_->ctx, frame) < 0) return; // this frame is lost; later stamps stay true
    samplesFed_ += frameSamples;
    receivePackets();
}

void AACEncoder::receivePackets() {
    AVPacket* packet = codec_->packet;
    // One frame fed in may yield no packet yet, so this drains whatever is ready and stops when
    // the codec wants more input.
    while (avcodec_receive_packet(codec_->ctx, packet) == 0) {
        // The codec stamps its packets in samples from the first one fed, already taking back its
        // priming delay; a packet stamped before the origin only carries priming and is dropped.
        const std::int64_t offset = packet->pts;
        if (offset >= 0) {
            // The origin is set by now, since append stores it before encoding. An offset of 48000
            // at 48000 Hz lands one second after it.
            const MediaTime pts = *originPTS_ + MediaTime::make(offset, track_.sampleRate);
            // Copies the payload, so the handler may keep the packet after the codec's own is
            // released below.
            auto encoded = std::make_shared<const EncodedPacket>(
                track_.track(), pts, pts, MediaTime::make(frameSamples, track_.sampleRate), true,
                Bytes(packet->data, packet->data + packet->size), std::nullopt, format_);
            if (onPacket_) onPacket_(std::move(encoded));
        }
        av_packet_unref(packet);
    }
}

} // namespace divezuz
