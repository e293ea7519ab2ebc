/*
 * Converts PCM buffers of varying formats to interleaved stereo floats at `kTargetRate` through
 * libswresample. `convert` keeps one context while the format stays the same, so the resampler's
 * history carries across buffers, and `rebuild` replaces it when the format changes. Input that
 * cannot be converted yields no value. Because of that history, one converter should serve one
 * stream, with its buffers in order.
 */
#include "VavirAzozuzOda/audio/PCMConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace divezuz {

namespace {

AVSampleFormat avFormat(const PCMFormat& format) {
    switch (format.sample) {
    case PCMSampleFormat::u8:
        return format.planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
    case PCMSampleFormat::s16:
        return format.planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    case PCMSampleFormat::s32:
        return format.planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    case PCMSampleFormat::f32:
        return format.planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    case PCMSampleFormat::f64:
        return format.planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    }
    return AV_SAMPLE_FMT_NONE;
}

} // namespace

void PCMConverter::Free::operator()(SwrContext* context) const {
    swr_free(&context);
}

PCMConverter::PCMConverter() = default;
PCMConverter::~PCMConverter() = default;

std::uint32_t PCMConverter::outputCapacity(std::int64_t frames, double rate) {
    // The 32 extra frames leave room for samples the resampler still holds: 1,024 frames already
    // at the target rate give a capacity of 1,056.
    const double capacity = static_cast<double>(frames) * kTargetRate / rate + 32.0;
    // Written as a negation so that NaN is refused too; the limit below keeps the cast within
    // range.
    if (!(capacity > 0)) return 0;
    if (capacity >= 4'294'967'295.0) return 4'294'967'295u;
    return static_cast<std::uint32_t>(capacity);
}

void PCMConverter::rebuild(const PCMFormat& format) {
    converter_.reset();
    // The old converter is already gone here, so a refused format leaves none and `convert`
    // returns nothing. The negated range test also refuses a NaN rate.
    if (!(format.sampleRate >= 1 && format.sampleRate <= 1'000'000) || format.channels < 1 ||
        format.channels > 64)
        return;
    AVChannelLayout in{};
    av_channel_layout_default(&in, format.channels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    const int rc =
        swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(kTargetRate), &in,
                            avFormat(format), static_cast<int>(std::lround(format.sampleRate)), 0, nullptr);
    av_channel_layout_uninit(&in);
    if (rc < 0 || !context) {
        swr_free(&context);
        return;
    }
    if (format.channels == 1) {
        // A mono microphone is heard at its own level on both sides, not 3 dB down as a centre
        // speaker would be.
        const double both[2] = {1.0, 1.0};
        // The matrix has one row per output and one column for the single input, hence the stride
        // of 1. It must be set before `swr_init`, which builds the mixing from it.
        swr_set_matrix(context, both, 1);
    }
    if (format.channels > 2) {
        // A downmix adds channels together: scale it so that sound at one level in every
        // channel stays at that level, instead of rising by up to 8 dB past full scale.
        av_opt_set_double(context, "rematrix_maxval", 1.0, 0);
    }
    if (swr_init(context) < 0) {
        swr_free(&context);
        return;
    }
    converter_.reset(context);
}

std::optional<std::vector<float>> PCMConverter::convert(const PCMBuffer& buffer) {
    if (!buffer.format) return std::nullopt;
    const PCMFormat& format = *buffer.format;
    if (buffer.frames <= 0 || !buffer.planes) return std::nullopt;
    if (!sourceFormat_ || *sourceFormat_ != format) {
        // The format is remembered before the rebuild, so one that fails is not tried again with
        // every buffer, but only after a different format has come between.
        sourceFormat_ = format;
        rebuild(format);
    }
    if (!converter_) return std::nullopt;
    // Planar audio has one pointer per channel, while interleaved audio has a single pointer for
    // all channels.
    const int planeCount = format.planar ? format.channels : 1;
    for (int i = 0; i < planeCount; ++i)
        if (!buffer.planes[i]) return std::nullopt;
    if (buffer.frames > 0x7fffffff) return std::nullopt;

    const std::uint32_t capacity = outputCapacity(buffer.frames, format.sampleRate);
    // Halving the limit keeps the stereo sample count, twice the capacity, within the int range as
    // well.
    if (capacity == 0 || capacity > 0x7fffffff / 2) return std::nullopt;
    std::vector<float> out(static_cast<std::size_t>(capacity) * 2);
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    const int produced =
        swr_convert(converter_.get(), outPlanes, static_cast<int>(capacity),
                    reinterpret_cast<const std::uint8_t**>(const_cast<const void**>(buffer.planes)),
                    static_cast<int>(buffer.frames));
    // Zero is not an error in swresample: a short first buffer may be held back entirely. The
    // caller gets no value either way.
    if (produced <= 0) return std::nullopt;
    // `produced` counts frames, so twice as many floats are kept and the unused capacity is cut
    // off.
    out.resize(static_cast<std::size_t>(produced) * 2);
    return out;
}

} // namespace divezuz
