#pragma once
/// Turns captured audio of any PCM format into the mixer's interleaved stereo Float32 at 48 kHz.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct SwrContext;

namespace divezuz {

enum class PCMSampleFormat { u8, s16, s32, f32, f64 };

/// How one captured buffer's samples are laid out.
struct PCMFormat {
    PCMSampleFormat sample = PCMSampleFormat::f32;
    double sampleRate = 48'000;
    int channels = 2;
    bool planar = false; ///< one plane per channel instead of interleaved frames
    bool operator==(const PCMFormat&) const = default;
};

/// One captured buffer as a capture service hands it over: its format (when it has one) and one
/// data pointer per plane (one for interleaved audio).
struct PCMBuffer {
    std::optional<PCMFormat> format;
    const void* const* planes = nullptr;
    std::int64_t frames = 0;
};

/// One per source, used from that source's single capture thread. Rebuilt when the input format
/// changes; never flushed, so the resampler's state carries from one buffer to the next.
class PCMConverter {
public:
    static constexpr double kTargetRate = 48'000;

    PCMConverter();
    ~PCMConverter();
    PCMConverter(const PCMConverter&) = delete;
    PCMConverter& operator=(const PCMConverter&) = delete;

    /// Interleaved left/right pairs at 48 kHz, or none when nothing could be produced.
    std::optional<std::vector<float>> convert(const PCMBuffer& buffer);

    /// The input format the current converter was built for.
    const std::optional<PCMFormat>& sourceFormat() const { return sourceFormat_; }
    bool hasConverter() const { return converter_ != nullptr; }

    /// Room for `frames` input frames at `rate` after conversion, with a margin for the resampler.
    static std::uint32_t outputCapacity(std::int64_t frames, double rate);

private:
    struct Free {
        void operator()(SwrContext* context) const;
    };
    void rebuild(const PCMFormat& format);

    std::unique_ptr<SwrContext, Free> converter_;
    std::optional<PCMFormat> sourceFormat_;
};

} // namespace divezuz
