#pragma once
/// Brings one page-audio stream from its own rate to 48 kHz: interleaved stereo floats in and out,
/// SoX's resampler at high quality, piece after piece of one signal. The filter's history carries
/// from piece to piece and is never flushed; a reset forgets it.

#include <cstdint>
#include <memory>
#include <span>

struct SwrContext;

namespace divezuz {

class StreamResampler {
public:
    /// None when the converter cannot be made for `rate`.
    static std::unique_ptr<StreamResampler> make(int maxFrames, int rate);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    /// Converts `frames` (at most `maxFrames`; more are cut off) and returns what comes out at
    /// 48 kHz, valid until the next call. Allocates nothing.
    std::span<const float> process(const float* interleaved, int frames);
    /// Forgets the filter's history: the next piece starts a new signal.
    void reset();

    int rate() const { return rate_; }
    int maxFrames() const { return maxFrames_; }
    /// Frames the output can hold: maxFrames × 48000 ÷ rate + 512.
    int outputCapacity() const { return outputCapacity_; }

private:
    StreamResampler(int maxFrames, int rate);
    bool open();

    int maxFrames_;
    int rate_;
    int outputCapacity_;
    SwrContext* context_ = nullptr;
    std::unique_ptr<float[]> output_;
};

} // namespace divezuz
