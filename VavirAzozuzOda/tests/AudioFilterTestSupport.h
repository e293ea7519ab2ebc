/*
 * Supplies test signals, stereo blocks and filter settings, and measures what comes out of a
 * processor. A signal is a mono vector that runMono pushes through a processor block by block,
 * after which rms or largestStep judges a range of the result. Processors keep their state between
 * calls, so results depend on what the same processor has already heard.
 */
#pragma once
// Signals, buffers and filter builders shared by the audio filter tests.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace divezuz::testing {

/// Block length and sample rate the filter tests run at.
inline constexpr int kFilterBlock = 1024;
inline constexpr double kFilterRate = 48'000;

/// A planar stereo block that frees itself.
struct OwnedStereo {
    explicit OwnedStereo(int frames) : buffer(StereoBuffer::allocate(frames)) {}
    ~OwnedStereo() { buffer.deallocate(); }
    // The destructor frees the buffer, so a copy sharing its pointers would free them a second
    // time.
    OwnedStereo(const OwnedStereo&) = delete;
    OwnedStereo& operator=(const OwnedStereo&) = delete;

    // Fills the whole capacity, even when a test then processes fewer frames.
    void fill(float left, float right) {
        for (int i = 0; i < buffer.capacity; ++i) {
            buffer.left[i] = left;
            buffer.right[i] = right;
        }
    }
    void fill(float level) { fill(level, level); }

    StereoBuffer buffer;
};

inline AudioFilterSpec filterSpec(AudioFilterKind kind,
                                  std::initializer_list<std::pair<const char*, double>> params) {
    AudioFilterSpec spec(Uuid::random(), kind);
    for (const auto& [key, value] : params)
        spec.set(key, value);
    return spec;
}

// A gain of 0 gives minus infinity; 0.5 gives about -6.02 dB.
inline float dbOf(float gain) {
    return 20.0f * std::log10(gain);
}

inline float gainOf(float db) {
    return std::pow(10.0f, db / 20.0f);
}

/// Runs a processor over a mono signal copied to both channels, in blocks of `block` frames; returns
/// the left channel.
inline std::vector<float> runMono(AudioFilterProcessor& p, const std::vector<float>& in, int block,
                                  AudioProcessContext& context) {
    std::vector<float> out(in.size());
    auto buffer = StereoBuffer::allocate(block);
    for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
        // The last block may be short: 2,500 frames in blocks of 1,024 run as 1,024, 1,024 and
        // 452. The block length must be positive, or the loop would never advance.
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - at));
        for (int i = 0; i < n; ++i)
            buffer.left[i] = buffer.right[i] = in[at + static_cast<std::size_t>(i)];
        p.process(buffer, n, context);
        for (int i = 0; i < n; ++i)
            out[at + static_cast<std::size_t>(i)] = buffer.left[i];
    }
    buffer.deallocate();
    return out;
}

inline std::vector<float> sine(double frequency, float amplitude, int frames, double sampleRate = 48'000) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * i / sampleRate));
    return out;
}

/// Uniform white noise of a fixed seed, so every run hears the same noise.
inline std::vector<float> whiteNoise(float amplitude, int frames, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (auto& v : out)
        v = uniform(random);
    return out;
}

// The range runs from `from` up to but not including `to` and must not be empty, since the sum is
// divided by its length.
inline double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Only neighbours inside the range are compared, so a jump into frame `from` is not counted and a
// range of one frame gives 0.
inline float largestStep(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float step = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        step = std::max(step, std::abs(v[i] - v[i - 1]));
    return step;
}

} // namespace divezuz::testing
