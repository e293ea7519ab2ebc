/*
 * Decodes the audio of a media file into one block of interleaved stereo floats and wraps it as a
 * shared immutable clip. load() reads packets, and Decoder turns each into frames, resamples them
 * and appends them to a growing vector. make() then applies the length limit and is where a clip
 * gets constructed. Decoder owns the FFmpeg objects, so each way out of load() releases them.
 */
#include "VavirAzozuzOda/audio/StingerAudioClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace divezuz {

namespace {
constexpr int kRate = 48'000;

struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;

    // The FFmpeg free functions accept null, so this also works when open() gave up halfway.
    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const std::filesystem::path& file) {
        if (!packet || !frame) return false;
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i)
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) stream = static_cast<int>(i);
        if (stream < 0) return false;
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder || !(codec = avcodec_alloc_context3(decoder))) return false;
        if (avcodec_parameters_to_context(codec, parameters) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        AVChannelLayout in{};
        // The resampler needs a definite input layout. A stream that names none gets the default
        // for its channel count, or stereo when the count is 0 too.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in,
                                      codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2);
        else
            av_channel_layout_copy(&in, &codec->ch_layout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        const int made = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kRate, &in,
                                             codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        return made >= 0 && swr_init(resampler) >= 0;
    }

    /// Converts one decoded frame (or, with none, what the resampler still holds) onto the end of `out`.
    bool convert(const AVFrame* decoded, std::vector<float>& out) {
        const int inFrames = decoded ? decoded->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds. The vector grows by that
        // much and is then cut to what arrived: room for 1100 frames with 1024 delivered leaves
        // 2048 new floats.
        const int room = swr_get_out_samples(resampler, inFrames);
        if (room <= 0) return true;
        const std::size_t at = out.size();
        out.resize(at + 2 * static_cast<std::size_t>(room));
        auto* target = reinterpret_cast<std::uint8_t*>(out.data() + at);
        const int got = swr_convert(
            resampler, &target, room,
            decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr, inFrames);
        out.resize(at + 2 * static_cast<std::size_t>(got > 0 ? got : 0));
        return got >= 0;
    }

    /// Receives every frame the decoder has ready.
    bool drainFrames(std::vector<float>& out) {
        // The limit is tested between frames, so the last one may overshoot it; make() trims the
        // excess.
        while (out.size() < StingerAudioClip::kMaxSamples) {
            const int received = avcodec_receive_frame(codec, frame);
            // EAGAIN means the decoder wants another packet and EOF that it is fully flushed; both
            // are a normal end here.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) return false;
            const bool converted = convert(frame, out);
            av_frame_unref(frame);
            if (!converted) return false;
        }
        return true;
    }
};
} // namespace

std::shared_ptr<const StingerAudioClip> StingerAudioClip::make(std::vector<float> samples) {
    if (samples.empty()) return nullptr;
    if (samples.size() > kMaxSamples) samples.resize(kMaxSamples);
    // An odd trailing float does not count as a frame: 5 samples give 2 frames.
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    // A single float gives a clip of 0 frames, padded so that samples() still points at one whole
    // pair.
    if (samples.size() < 2) samples.resize(2, 0.0f);
    return std::shared_ptr<const StingerAudioClip>(new StingerAudioClip(std::move(samples), frames));
}

std::shared_ptr<const StingerAudioClip> StingerAudioClip::load(const std::filesystem::path& file) {
    Decoder d;
    if (!d.open(file)) return nullptr;
    std::vector<float> samples;
    // A read or decode error ends the clip with what was decoded so far, like the end of the track.
    bool decoding = true;
    while (decoding && samples.size() < kMaxSamples && av_read_frame(d.format, d.packet) >= 0) {
        // Draining after each packet leaves room in the decoder for the next one.
        if (d.packet->stream_index == d.stream)
            decoding = avcodec_send_packet(d.codec, d.packet) >= 0 && d.drainFrames(samples);
        av_packet_unref(d.packet);
    }
    // A null packet tells the decoder to release the frames it held back; after those, convert()
    // with no frame empties the resampler's tail. Both are skipped after a decode error or once
    // the limit is reached.
    if (decoding && samples.size() < kMaxSamples && avcodec_send_packet(d.codec, nullptr) >= 0 &&
        d.drainFrames(samples))
        d.convert(nullptr, samples);
    return make(std::move(samples));
}

} // namespace divezuz
