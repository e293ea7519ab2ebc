/*
 * Asks libavcodec which video encoders it was built with and which of three named ones really open
 * at a given size. The probe walks the codec list for display names, then makes a throwaway
 * context for each named encoder and records whether opening succeeded. Nothing is kept between
 * calls.
 */
#include "VavirAzozuzOda/recording/RecordingEncoderCapabilities.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <fmt/format.h>

namespace divezuz::RecordingEncoderCapabilities {

namespace {

std::uint32_t fourCC(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_H264:
        return MKBETAG('a', 'v', 'c', '1');
    case AV_CODEC_ID_HEVC:
        return MKBETAG('h', 'v', 'c', '1');
    case AV_CODEC_ID_PRORES:
        return MKBETAG('a', 'p', 'c', 'n');
    default:
        return 0;
    }
}

// Encoders that may fall back to software carry a different libavcodec flag, so they count as
// software here.
bool isHardware(const AVCodec* codec) {
    return (codec->capabilities & AV_CODEC_CAP_HARDWARE) != 0;
}

/// Opens the encoder at the size; with `option`, whether it also takes that quality setting.
bool opens(const char* name, int width, int height, AVPixelFormat format, const char* option = nullptr,
           bool* hardware = nullptr) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return false;
    c->width = width;
    c->height = height;
    c->pix_fmt = format;
    // An encoder needs a time base before it opens; 1/30 only serves the trial, as no frame is
    // ever sent.
    c->time_base = AVRational{1, 30};
    bool ok = true;
    // The option is set on the encoder's private data before opening; an encoder that lacks it or
    // refuses "23" gives a negative result, and the open is then skipped.
    if (option) ok = av_opt_set(c->priv_data, option, "23", 0) >= 0;
    ok = ok && avcodec_open2(c, codec, nullptr) >= 0;
    if (hardware) *hardware = ok && isHardware(codec);
    // Frees the context on success and failure alike, so each trial leaves nothing open.
    avcodec_free_context(&c);
    return ok;
}

} // namespace

std::string Report::description() const {
    return fmt::format("ProRes422={} (hw {}) HEVC Quality={} CQF={} H.264 Quality={} CQF={}", proRes422,
                       proRes422Hardware, hevcQuality, hevcConstantQualityFactor, h264Quality,
                       h264ConstantQualityFactor);
}

std::vector<Encoder> encoderList() {
    std::vector<Encoder> list;
    void* state = nullptr;
    // The iterator keeps its position in `state`, which must start as null; a null codec ends the
    // walk.
    while (const AVCodec* codec = av_codec_iterate(&state)) {
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO) continue;
        list.push_back({codec->long_name ? codec->long_name : "?", fourCC(codec->id), isHardware(codec)});
    }
    return list;
}

Report probe(int width, int height) {
    Report r;
    for (const auto& e : encoderList())
        r.encoders.push_back(e.hardware ? e.name + " [hw]" : e.name);
    r.proRes422 = opens("prores_aw", width, height, AV_PIX_FMT_YUV422P10, nullptr, &r.proRes422Hardware);
    // Our encoders are software ones; their quality control is the constant rate factor.
    r.hevcQuality = opens("libx265", width, height, AV_PIX_FMT_YUV420P, "crf");
    r.h264Quality = opens("libx264", width, height, AV_PIX_FMT_YUV420P, "crf");
    return r;
}

} // namespace divezuz::RecordingEncoderCapabilities
