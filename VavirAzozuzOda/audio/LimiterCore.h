#pragma once
/// Signal state of the look-ahead limiter: input history, sliding-minimum deque and moving-average box.

#include <cstdint>
#include <memory>

namespace divezuz {

struct LimiterParams {
    float ceiling = 0.5011872f;
    float release = 0;
    std::int64_t delay = 0;

    bool operator==(const LimiterParams&) const = default;
};

class LimiterCore {
public:
    /// Allocates every buffer for look-aheads up to `maxDelay` frames.
    explicit LimiterCore(std::int64_t maxDelay);
    LimiterCore(const LimiterCore&) = delete;
    LimiterCore& operator=(const LimiterCore&) = delete;

    // Everything below runs on the audio thread: no allocation, no locks.

    /// Forgets all signal: silent history, unity gain, for a window of `window` frames.
    void reset(std::int64_t window);
    /// Re-derives the window from the stored input for new settings, so nothing jumps.
    void rebuild(const LimiterParams& params);
    /// Limits `frames` frames in place; returns the smallest gain applied (1 when none was needed).
    float process(float* left, float* right, std::int64_t frames, const LimiterParams& params);

    /// The last block came in and went out as nothing but +0.
    bool passedSilence() const { return passedSilence_; }

    std::int64_t historySize() const { return histMask_ + 1; }
    std::int64_t dequeCapacity() const { return dqMask_ + 1; }
    std::int64_t boxCapacity() const { return boxMask_ + 1; }

private:
    float deque(std::int64_t frame, float gain, std::int64_t window);
    void fillBox(std::int64_t window);
    bool withinCeiling(const float* left, const float* right, std::int64_t frames, float ceiling,
                       bool& silent) const;
    void copyRuns(float* left, float* right, std::int64_t frames, std::int64_t delay, bool delayed);
    bool passThrough(float* left, float* right, std::int64_t frames, const LimiterParams& params);
    float neededGain(float peak, float ceiling) const { return peak > ceiling ? ceiling / peak : 1.0f; }

    std::int64_t histMask_;
    std::unique_ptr<float[]> histL_;
    std::unique_ptr<float[]> histR_;
    std::int64_t dqMask_;
    std::unique_ptr<std::int64_t[]> dqIndex_;
    std::unique_ptr<float[]> dqValue_;
    std::int64_t boxMask_;
    std::unique_ptr<float[]> box_;
    std::int64_t dqHead_ = 0;
    std::int64_t dqCount_ = 0;
    double boxSum_ = 1;
    std::int64_t n_ = 0;
    double h_ = 1;
    std::int64_t unityRun_ = 1;
    /// The newest frames of the history that hold +0 on both channels, up to its whole size.
    std::int64_t zeroRun_ = 0;
    /// Every slot of the box holds 1 (since the last fill, no minimum below 1 went in).
    bool boxUnity_ = false;
    bool passedSilence_ = false;
};

} // namespace divezuz
