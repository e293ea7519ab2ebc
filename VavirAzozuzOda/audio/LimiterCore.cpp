#include "VavirAzozuzOda/audio/LimiterCore.h"

#include "VavirAzozuzOda/audio/SampleScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

namespace {
// Under these, the in-order sums of a block's samples cannot overflow: 2²⁰ × 10³⁰ with its roundings is far
// below the largest Float.
constexpr float kScanCeiling = 1e30f;
constexpr std::int64_t kScanFrames = std::int64_t{1} << 20;

std::int64_t powerOfTwoAtLeast(std::int64_t n) {
    std::int64_t size = 1;
    while (size < n)
        size *= 2;
    return size;
}

/// `count` (at most the ring's size) samples into the ring of `mask + 1` from absolute frame `at`.
void storeIntoRing(float* ring, std::int64_t mask, std::int64_t at, const float* from, std::int64_t count) {
    const std::int64_t index = at & mask;
    const std::int64_t first = std::min(count, mask + 1 - index);
    std::memcpy(ring + index, from, sizeof(float) * static_cast<std::size_t>(first));
    if (count > first)
        std::memcpy(ring, from + first, sizeof(float) * static_cast<std::size_t>(count - first));
}

void loadFromRing(float* into, const float* ring, std::int64_t mask, std::int64_t at, std::int64_t count) {
    const std::int64_t index = at & mask;
    const std::int64_t first = std::min(count, mask + 1 - index);
    std::memcpy(into, ring + index, sizeof(float) * static_cast<std::size_t>(first));
    if (count > first)
        std::memcpy(into + first, ring, sizeof(float) * static_cast<std::size_t>(count - first));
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
    boxUnity_ = true;
}

// Real-time: no allocation, no locks.
void LimiterCore::reset(std::int64_t window) {
    std::memset(histL_.get(), 0, sizeof(float) * static_cast<std::size_t>(histMask_ + 1));
    std::memset(histR_.get(), 0, sizeof(float) * static_cast<std::size_t>(histMask_ + 1));
    fillBox(window);
    zeroRun_ = histMask_ + 1;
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
    boxUnity_ = boxUnity_ && m == 1.0f;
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

// Real-time. Whether the block keeps within the ceiling with finite sums of each channel, as the
// general path would let it through; `silent` says whether it is all +0.
bool LimiterCore::withinCeiling(const float* left, const float* right, std::int64_t frames, float ceiling,
                                bool& silent) const {
    silent = false;
    // Under such a ceiling no sum of the block's samples can overflow, so the sums are finite exactly
    // when every sample is a number, and the two channels can be scanned four samples at a time.
    if (ceiling <= kScanCeiling && frames <= kScanFrames) {
        const SampleScan l = scanSamples(left, frames), r = scanSamples(right, frames);
        silent = l.silent && r.silent;
        return l.numbers && r.numbers && l.peak <= ceiling && r.peak <= ceiling;
    }
    float maxL = 0, maxR = 0, sumL = 0, sumR = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        maxL = std::max(maxL, std::abs(left[i]));
        maxR = std::max(maxR, std::abs(right[i]));
        sumL += left[i];
        sumR += right[i];
    }
    return maxL <= ceiling && maxR <= ceiling && std::isfinite(sumL) && std::isfinite(sumR);
}

// Real-time. Stores the block in the history and, with `delayed`, replaces it with the frames `delay`
// before, in runs short enough that no frame is overwritten before it is read.
void LimiterCore::copyRuns(float* left, float* right, std::int64_t frames, std::int64_t delay, bool delayed) {
    const std::int64_t maxRun = histMask_ + 1 - delay;
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t run = std::min(frames - done, maxRun);
        storeIntoRing(histL_.get(), histMask_, n_, left + done, run);
        storeIntoRing(histR_.get(), histMask_, n_, right + done, run);
        if (delayed && delay > 0) {
            loadFromRing(left + done, histL_.get(), histMask_, n_ - delay, run);
            loadFromRing(right + done, histR_.get(), histMask_, n_ - delay, run);
        }
        n_ += run;
        done += run;
    }
}

// Real-time. An idle limiter is a pure delay line; this path keeps its cost to two copies, and to none
// once the delay line holds nothing but the silence coming in.
bool LimiterCore::passThrough(float* left, float* right, std::int64_t frames, const LimiterParams& params) {
    const std::int64_t window = params.delay + 1;
    if (h_ != 1.0 || unityRun_ < window || dqCount_ == 0 || dqValue_[dqHead_] != 1.0f) return false;
    bool silent = false;
    if (!withinCeiling(left, right, frames, params.ceiling, silent)) return false;

    const std::int64_t size = histMask_ + 1;
    if (!silent) {
        copyRuns(left, right, frames, params.delay, true);
        zeroRun_ = 0;
    } else if (zeroRun_ >= params.delay) {
        // The frames that come out are +0 like those going in: only the history needs them, and a
        // history of nothing but +0 not even that.
        if (zeroRun_ < size)
            copyRuns(left, right, frames, params.delay, false);
        else
            n_ += frames;
        zeroRun_ = std::min(size, zeroRun_ + frames);
        passedSilence_ = true;
    } else {
        copyRuns(left, right, frames, params.delay, true);
        zeroRun_ = std::min(size, zeroRun_ + frames);
    }
    if (!boxUnity_ || boxSum_ != static_cast<double>(window)) fillBox(window);
    unityRun_ += frames;
    dqHead_ = 0;
    dqCount_ = 1;
    dqIndex_[0] = n_ - 1;
    dqValue_[0] = 1;
    return true;
}

// Real-time: no allocation, no locks.
float LimiterCore::process(float* left, float* right, std::int64_t frames, const LimiterParams& params) {
    passedSilence_ = false;
    if (frames <= 0) return 1;
    if (passThrough(left, right, frames, params)) return 1;
    zeroRun_ = 0;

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
