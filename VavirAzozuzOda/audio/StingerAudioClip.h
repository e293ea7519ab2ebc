#pragma once
/// The decoded sound of one stinger file: interleaved stereo at 48 kHz, immutable once made.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace divezuz {

class StingerAudioClip {
public:
    /// Longest sound kept: 30 s of stereo at 48 kHz.
    static constexpr std::size_t kMaxSamples = 2'880'000;

    /// Decodes the first audio track of a media file, converted to 48 kHz stereo float. A file that
    /// cannot be read or has no audio gives no clip. Blocking: callers run it off the main thread.
    static std::shared_ptr<const StingerAudioClip> load(const std::filesystem::path& file);
    /// Keeps at most `kMaxSamples` floats and whole frames only; no samples gives no clip.
    static std::shared_ptr<const StingerAudioClip> make(std::vector<float> samples);

    std::int64_t frames() const { return frames_; }
    const float* samples() const { return samples_.data(); }

private:
    StingerAudioClip(std::vector<float> samples, std::int64_t frames)
        : samples_(std::move(samples)), frames_(frames) {}

    std::vector<float> samples_;
    std::int64_t frames_;
};

} // namespace divezuz
