#include "VavirAzozuzOda/audio/LimiterCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

namespace {
std::int64_t powerOfTwoAtLeast(std::int64_t n) {
    std::int64_t size = 1;
    while (size < n)
        size *= 2;
    return size;
}
} // namespace

LimiterCore::LimiterCore(std::int64_t maxDelay)
    : histMask_(powerOfTwoAtLeast(2 * maxDelay + 4) - 1), histL_(new float[histMask_ + 1]()),
      histR_(new float[histMask_ + 1]()), dqMask_(powerOfTwoAtLeast(maxDelay + 2) - 1),
      dqIndex_(new std::int64_t[dqMask_ + 1]()), dqValue_(new float[dqMask_ + 1]),
      boxMask_(powerOfTwoAtLeast(maxDelay + 1) - 1), box_(new float[boxMask_ + 1]) {
    std::fill_n(dqValue_.get(), dqMask_ + 1, 1.0f);
    reset(1);
}

void LimiterCore::fillBox(std::int64_t window) {
    std::fill_n(box_.get(), boxMask_ + 1, 1.0f);
    boxSum_ = static_cast<double>(window);
}

// Real-time: no allocation, no locks.
void LimiterCore::reset(std::int64_t window) {
    std::memset(histL_.get(), 0, sizeof(float) * static_cast<std::size_t>(histMask_ + 1));
    std::memset(histR_.get(), 0, sizeof(float) * static_cast<std::size_t>(histMask_ + 1));
    fillBox(window);
    n_ = 0;
    h_ = 1;
    unityRun_ = window;
    dqHead_ = 0;
    dqCount_ = 1;
    dqIndex_[0] = -1;
    dqValue_[0] = 1;
}

// Real-time. Sliding minimum of the needed gains over the last `window` frames, and the running
// sum of those minima over the same length.
float LimiterCore::deque(std::int64_t frame, float gain, std::int64_t window) {
    while (dqCount_ > 0 && dqValue_[(dqHead_ + dqCount_ - 1) & dqMask_] >= gain)
        --dqCount_;
    const std::int64_t back = (dqHead_ + dqCount_) & dqMask_;
    dqIndex_[back] = frame;
    dqValue_[back] = gain;
    ++dqCount_;
    if (frame - window >= dqIndex_[dqHead_]) {
        dqHead_ = (dqHead_ + 1) & dqMask_;
        --dqCount_;
    }
    const float m = dqValue_[dqHead_];
    boxSum_ += static_cast<double>(m) - static_cast<double>(box_[(frame - window) & boxMask_]);
    box_[frame & boxMask_] = m;
    unityRun_ = m == 1.0f ? unityRun_ + 1 : 0;
    return m;
}

// Real-time: no allocation, no locks.
void LimiterCore::rebuild(const LimiterParams& params) {
    const std::int64_t window = params.delay + 1;
    fillBox(window);
    dqHead_ = dqCount_ = 0;
    unityRun_ = window;
    for (std::int64_t i = n_ - (2 * window - 1); i < n_; ++i) {
        float gain = 1;
        if (i >= 0) {
            const float peak = std::max(std::abs(histL_[i & histMask_]), std::abs(histR_[i & histMask_]));
            gain = neededGain(peak, params.ceiling);
        }
        deque(i, gain, window);
    }
}

// Real-time. An idle limiter is a pure delay line; this path keeps its cost to two copies.
bool LimiterCore::passThrough(float* left, float* right, std::int64_t frames, const LimiterParams& params) {
    const std::int64_t window = params.delay + 1;
    if (h_ != 1.0 || unityRun_ < window || dqCount_ == 0 || dqValue_[dqHead_] != 1.0f) return false;
    float maxL = 0, maxR = 0, sumL = 0, sumR = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        maxL = std::max(maxL, std::abs(left[i]));
        maxR = std::max(maxR, std::abs(right[i]));
        sumL += left[i];
        sumR += right[i];
    }
    if (!(maxL <= params.ceiling && maxR <= params.ceiling && std::isfinite(sumL) && std::isfinite(sumR)))
        return false;

    const std::int64_t delay = params.delay;
    const std::int64_t maxRun = histMask_ + 1 - delay;
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t run = std::min(frames - done, maxRun);
        for (std::int64_t j = 0; j < run; ++j) {
            histL_[(n_ + j) & histMask_] = left[done + j];
            histR_[(n_ + j) & histMask_] = right[done + j];
        }
        if (delay > 0) {
            for (std::int64_t j = 0; j < run; ++j) {
                left[done + j] = histL_[(n_ + j - delay) & histMask_];
                right[done + j] = histR_[(n_ + j - delay) & histMask_];
            }
        }
        n_ += run;
        done += run;
    }
    fillBox(window);
    unityRun_ += frames;
    dqHead_ = 0;
    dqCount_ = 1;
    dqIndex_[0] = n_ - 1;
    dqValue_[0] = 1;
    return true;
}

// Real-time: no allocation, no locks.
float LimiterCore::process(float* left, float* right, std::int64_t frames, const LimiterParams& params) {
    if (frames <= 0) return 1;
    if (passThrough(left, right, frames, params)) return 1;

    const std::int64_t window = params.delay + 1;
    const double inverseWindow = 1.0 / static_cast<double>(window);
    const double release = params.release;
    const float ceiling = params.ceiling;
    float blockMin = 1;
    for (std::int64_t i = 0; i < frames; ++i) {
        float l = left[i], r = right[i];
        float peak = std::max(std::abs(l), std::abs(r));
        // Checked per channel: a NaN would slip through the max.
        if (!std::isfinite(l) || !std::isfinite(r)) l = r = peak = 0;
        histL_[n_ & histMask_] = l;
        histR_[n_ & histMask_] = r;
        deque(n_, neededGain(peak, ceiling), window);
        const float smooth = std::min(static_cast<float>(boxSum_ * inverseWindow), 1.0f);
        // The release runs in double precision: in Float the last step towards unity rounds away
        // (about 1e-4 below 1 at a 60 ms release) and the gain would never get back to 1.
        double g = std::min<double>(smooth, release * h_ + (1.0 - release) * smooth);
        if (smooth == 1.0f && g > static_cast<double>(0.99999f))
            g = 1;
        else
            blockMin = std::min(blockMin, static_cast<float>(g));
        const float gain = static_cast<float>(g);
        left[i] = gain * histL_[(n_ - params.delay) & histMask_];
        right[i] = gain * histR_[(n_ - params.delay) & histMask_];
        h_ = g;
        ++n_;
    }
    if (!std::isfinite(h_)) h_ = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        left[i] = std::clamp(left[i], -ceiling, ceiling);
        right[i] = std::clamp(right[i], -ceiling, ceiling);
    }
    return blockMin;
}

} // namespace divezuz
