#include "VavirAzozuzOda/browser/StreamResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace divezuz {

std::unique_ptr<StreamResampler> StreamResampler::make(int maxFrames, int rate) {
    if (maxFrames < 1 || rate < 1) return nullptr;
    std::unique_ptr<StreamResampler> resampler(new StreamResampler(maxFrames, rate));
    if (!resampler->open()) return nullptr;
    return resampler;
}

StreamResampler::StreamResampler(int maxFrames, int rate)
    : maxFrames_(maxFrames), rate_(rate), outputCapacity_(int(std::int64_t(maxFrames) * 48000 / rate + 512)),
      output_(std::make_unique<float[]>(std::size_t(outputCapacity_) * 2)) {}

StreamResampler::~StreamResampler() {
    swr_free(&context_);
}

bool StreamResampler::open() {
    swr_free(&context_);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&context_, &stereo, AV_SAMPLE_FMT_FLT, 48000, &stereo, AV_SAMPLE_FMT_FLT, rate_,
                            0, nullptr) < 0)
        return false;
    // SoX's resampler at its high quality (20-bit precision).
    av_opt_set(context_, "resampler", "soxr", 0);
    av_opt_set_double(context_, "precision", 20, 0);
    if (swr_init(context_) < 0) {
        swr_free(&context_);
        return false;
    }
    return true;
}

std::span<const float> StreamResampler::process(const float* interleaved, int frames) {
    if (!context_ || frames <= 0) return {};
    frames = std::min(frames, maxFrames_);
    const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved);
    auto* out = reinterpret_cast<std::uint8_t*>(output_.get());
    // The whole piece goes in and nothing is flushed: what the filter still holds comes out with
    // the next piece.
    const int made = swr_convert(context_, &out, outputCapacity_, &in, frames);
    if (made <= 0) return {};
    return {output_.get(), std::size_t(made) * 2};
}

void StreamResampler::reset() {
    // Initialising again is the only way to clear the filter's history.
    if (context_) swr_init(context_);
}

} // namespace divezuz
