#include "VavirAzozuzOda/sources/StillImageDecoder.h"

#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace divezuz {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool sizeAllowed(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxStillImageSide && h <= kMaxStillImageSide;
}

std::unique_ptr<AVFrame, FrameFreer> decodeFirstFrame(AVFormatContext* format, int streamIndex,
                                                      AVCodecContext* codec) {
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return nullptr;
    bool flushed = false;
    while (true) {
        int got = avcodec_receive_frame(codec, frame.get());
        if (got == 0) return frame;
        if (got != AVERROR(EAGAIN) || flushed) return nullptr;
        int read = av_read_frame(format, packet.get());
        if (read < 0) {
            avcodec_send_packet(codec, nullptr);
            flushed = true;
            continue;
        }
        if (packet->stream_index == streamIndex) avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
    }
}

} // namespace

std::optional<Bitmap> decodeStillImage(const std::filesystem::path& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVCodecParameters* params = format->streams[index]->codecpar;
    if (!sizeAllowed(params->width, params->height)) return std::nullopt;
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder) return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), params) < 0) return std::nullopt;
    codec->max_pixels = std::int64_t(kMaxStillImageSide) * kMaxStillImageSide;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return std::nullopt;

    auto frame = decodeFirstFrame(format.get(), index, codec.get());
    if (!frame || !sizeAllowed(frame->width, frame->height)) return std::nullopt;

    const auto pixels = AVPixelFormat(frame->format);
    std::unique_ptr<SwsContext, ScaleFreer> scale(
        sws_getContext(frame->width, frame->height, scalerFormat(pixels), frame->width, frame->height,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale) return std::nullopt;
    keepFullRange(scale.get(), pixels);
    Bitmap bitmap(frame->width, frame->height);
    std::uint8_t* planes[4] = {bitmap.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(bitmap.bytesPerRow()), 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
        frame->height)
        return std::nullopt;
    // Files carry straight alpha; pictures here are premultiplied.
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        unsigned a = bitmap.pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c)
            bitmap.pixels[i + c] = std::uint8_t((bitmap.pixels[i + c] * a + 127) / 255);
    }
    return bitmap;
}

} // namespace divezuz
