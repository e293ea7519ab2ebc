/*
 * Turns a phone's compressed pictures into NV12 buffers with FFmpeg's software decoders. `make()`
 * packs the parameter sets into a configuration record and opens the codec with it; `decode()`
 * then sends one access unit, takes at most one frame and lets `convert()` write it into a new
 * buffer. Packet, frame and scaler are members reused from call to call, so calls on one decoder
 * must not overlap.
 */
#include "VavirAzozuzOda/companion/CompanionDecoder.h"

#include "VavirAzozuzOda/encoding/DecoderConfigurationRecord.h"
#include "platform/media/ScalerFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace divezuz {

namespace {
std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
} // namespace

std::unique_ptr<CompanionDecoder> CompanionDecoder::make(const std::vector<Bytes>& sets,
                                                         Reverado::VideoCodec codec) {
    using Unit = DecoderConfigurationRecord::Unit;
    std::optional<Bytes> record;
    // The count must match the codec exactly, two sets for H.264 and three for HEVC; anything else
    // leaves the record empty and no decoder is made.
    if (codec == Reverado::VideoCodec::h264 && sets.size() == 2)
        record = DecoderConfigurationRecord::avc({Unit(sets[0])}, {Unit(sets[1])});
    else if (codec == Reverado::VideoCodec::h265 && sets.size() == 3)
        record = DecoderConfigurationRecord::hevc({Unit(sets[0])}, {Unit(sets[1])}, {Unit(sets[2])});
    if (!record) return nullptr;

    const AVCodec* found =
        avcodec_find_decoder(codec == Reverado::VideoCodec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!found) return nullptr;
    // Owned from here on, so the early returns below release whatever has been allocated; the
    // FFmpeg free functions accept null members.
    std::unique_ptr<CompanionDecoder> d(new CompanionDecoder(codec));
    d->context_ = avcodec_alloc_context3(found);
    d->frame_ = av_frame_alloc();
    d->packet_ = av_packet_alloc();
    if (!d->context_ || !d->frame_ || !d->packet_) return nullptr;
    // FFmpeg may read a little past the end of this data, hence the zeroed padding, which
    // `extradata_size` leaves out. The context frees it, so it must come from FFmpeg's allocator.
    d->context_->extradata =
        static_cast<std::uint8_t*>(av_mallocz(record->size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d->context_->extradata) return nullptr;
    std::memcpy(d->context_->extradata, record->data(), record->size());
    d->context_->extradata_size = int(record->size());
    // One picture in, one out, on the calling thread.
    d->context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Decoding frames on several threads would hold pictures back, about one for each extra
    // thread.
    d->context_->thread_count = 1;
    // This bounds the area, 4096 × 4096 = 16,777,216 pixels, not the sides: 8192 × 2048 has the
    // same area and is turned away in `convert()` instead.
    d->context_->max_pixels = std::int64_t(maxDimension) * maxDimension;
    if (avcodec_open2(d->context_, found, nullptr) < 0) return nullptr;
    return d;
}

CompanionDecoder::~CompanionDecoder() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

std::expected<std::optional<std::shared_ptr<PixelBuffer>>, std::string>
CompanionDecoder::decode(std::span<const std::uint8_t> units) {
    if (av_new_packet(packet_, int(units.size())) < 0) return std::unexpected("out of memory");
    std::memcpy(packet_->data, units.data(), units.size());
    const int sent = avcodec_send_packet(context_, packet_);
    // The decoder holds its own reference to the data, so the packet can be emptied at once,
    // whether or not sending worked.
    av_packet_unref(packet_);
    if (sent < 0) return std::unexpected(avText(sent));
    const int received = avcodec_receive_frame(context_, frame_);
    // The decoder wants more input before it can give a picture: a success without one, not an
    // error.
    if (received == AVERROR(EAGAIN)) return std::optional<std::shared_ptr<PixelBuffer>>();
    if (received < 0) return std::unexpected(avText(received));
    auto picture = convert();
    // Released before the result is checked, so a failed conversion does not keep the frame
    // either.
    av_frame_unref(frame_);
    if (!picture) return std::unexpected(picture.error());
    return std::optional(std::move(*picture));
}

std::expected<std::shared_ptr<PixelBuffer>, std::string> CompanionDecoder::convert() {
    // Sizes are rounded up to even below: 1079 becomes 1080, and 1080 stays 1080.
    const int w = frame_->width, h = frame_->height;
    if (w <= 0 || h <= 0 || w > maxDimension || h > maxDimension)
        return std::unexpected("picture size " + std::to_string(w) + "x" + std::to_string(h) + " refused");
    // '420v' needs even sizes; an odd edge repeats its last row or column.
    auto buffer = std::make_shared<PixelBuffer>((w + 1) & ~1, (h + 1) & ~1, PixelFormat::nv12VideoRange);
    const auto format = AVPixelFormat(frame_->format);
    // The scaler is kept while sizes and format stay the same and rebuilt when they change, for
    // instance when the phone is turned.
    scaler_ = sws_getCachedContext(scaler_, w, h, scalerFormat(format), buffer->width(), buffer->height(),
                                   AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return std::unexpected("no conversion to NV12");
    keepFullRange(scaler_, format);
    std::uint8_t* planes[4] = {buffer->baseAddress(0), buffer->baseAddress(1), nullptr, nullptr};
    const int strides[4] = {int(buffer->bytesPerRow(0)), int(buffer->bytesPerRow(1)), 0, 0};
    // `sws_scale` returns the number of rows written, so zero counts as a failure too.
    if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, h, planes, strides) <= 0)
        return std::unexpected("conversion to NV12 failed");
    return buffer;
}

} // namespace divezuz
