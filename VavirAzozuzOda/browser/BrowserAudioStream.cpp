#include "VavirAzozuzOda/browser/BrowserAudioStream.h"

#include "VavirAzozuzOda/audio/AudioClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace divezuz {

BrowserAudioStream::BrowserAudioStream(std::string sid, double rate, BrowserAudioSlot& slot,
                                       std::unique_ptr<StreamResampler> resampler, double allowance,
                                       const float* zeros)
    : sid_(std::move(sid)), rate_(rate), slot_(slot), resampler_(std::move(resampler)),
      baseAllowance_(allowance), allowance_(allowance), zeros_(zeros),
      window_(std::make_unique<Arrival[]>(kWindowCapacity)) {}

void BrowserAudioStream::pushArrival(double t, double d) {
    if (windowCount_ == kWindowCapacity) {
        windowStart_ = (windowStart_ + 1) % kWindowCapacity;
        --windowCount_;
    }
    window_[(windowStart_ + windowCount_) % kWindowCapacity] = {t, d};
    ++windowCount_;
}

void BrowserAudioStream::dropArrivalsBefore(double t) {
    // The newest entry always stays.
    while (windowCount_ > 1 && window_[windowStart_].t < t) {
        windowStart_ = (windowStart_ + 1) % kWindowCapacity;
        --windowCount_;
    }
}

double BrowserAudioStream::earliestArrivalOffset() const {
    double m = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < windowCount_; ++i)
        m = std::min(m, window_[(windowStart_ + i) % kWindowCapacity].d);
    return m;
}

BrowserAudioStream::Outcome BrowserAudioStream::schedule(std::int64_t index, int frames, double arrival,
                                                         const float* samples) {
    Outcome outcome;
    const double e = double(index + frames) / rate_;
    const double f = arrival - e;

    if (nextIndex_ < 0) {
        startSegment(index, arrival, f, true);
        outcome.segments += 1;
        outcome.reset = true;
    } else {
        const double l = f - (offset_ - allowance_);
        const std::int64_t h = index - nextIndex_;
        auto reanchor = [&] {
            startSegment(index, arrival, f, true);
            outcome.segments += 1;
            outcome.reanchors += 1;
            outcome.reset = true;
        };
        if (h != 0) {
            if (h > 0 && double(h) <= rate_ * kGapLimitSeconds && std::fabs(l) < kResyncLateness) {
                // The page left out silent batches: play the gap as silence and go on.
                for (std::int64_t left = h; left > 0;) {
                    const int piece = int(std::min<std::int64_t>(left, kPieceFrames));
                    outcome.pushedFrames += writeFrames(zeros_, piece);
                    left -= piece;
                }
                outcome.gapFills += 1;
            } else {
                const bool hard = std::fabs(l) >= kResyncLateness;
                startSegment(index, arrival, f, hard);
                outcome.segments += 1;
                if (hard) outcome.reanchors += 1;
                outcome.reset = true;
            }
        } else if (arrival - lastArrival_ > kStall && l > kResyncLateness) {
            // Stalled and back later than before: take the new timing at once.
            reanchor();
        } else if (l > kLateLimit) {
            outcome.late = true;
            if (!lateSince_)
                lateSince_ = arrival;
            else if (arrival - *lateSince_ >= kLateFor)
                reanchor();
        } else {
            lateSince_.reset();
        }
    }

    pushArrival(arrival, f);
    dropArrivalsBefore(arrival - kWindowSeconds);
    const double m = earliestArrivalOffset();
    if (!outcome.reset) {
        const double u = arrival - lastArrival_;
        // Headroom a stall once asked for is given back slowly; the slewing below follows it.
        if (u > 0) allowance_ = std::max(baseAllowance_, allowance_ - kShrinkPerSecond * std::min(u, 0.5));
        // Follow the earliest arrival slowly, so that ordinary jitter never moves the sound.
        const double err = allowance_ + m - offset_;
        if (std::fabs(err) > 0.00075) {
            const double limit = u >= 0 ? 0.001 * std::min(u, 0.5) : 0;
            offset_ += std::clamp(err, -limit, limit);
        }
    }

    outcome.widened = widenPastThePlayed();
    outcome.pushedFrames += writeFrames(samples, frames);
    nextIndex_ = index + frames;
    lastArrival_ = arrival;
    slot_.lastUsed = arrival;
    outcome.leadMs = (e + offset_ - arrival) * 1000;
    outcome.jitterMs = (f - m) * 1000;
    return outcome;
}

// The page's batches pass its audio thread, its main thread and ours; on a busy machine one of them
// stalls longer than the allowance covers, and the batch arrives for a time the mix has already
// played. Dropping it would cut the sound in the middle; playing it, and everything after it, later
// costs one pause and keeps every sample. The grown allowance then covers the next stall of that size.
bool BrowserAudioStream::widenPastThePlayed() {
    const auto played = slot_.pcm->playedEnd();
    if (!played) return false;
    const double start = offset_ + double(segmentIndex_) / rate_ + double(segmentOut_) / AudioClock::rate;
    const double behind = double(*played) / AudioClock::rate - start;
    if (behind <= 0 || allowance_ >= kMaxAllowance) return false;
    const double widen = std::min(behind + kWidenMargin, kMaxAllowance - allowance_);
    allowance_ += widen;
    offset_ += widen;
    // The ring holds nothing the mix has yet to play: start it afresh where the batch now lands.
    slot_.pcm->discontinuity();
    return true;
}

void BrowserAudioStream::startSegment(std::int64_t index, double arrival, double f, bool hard) {
    slot_.pcm->discontinuity();
    if (resampler_) resampler_->reset();
    segmentIndex_ = index;
    segmentOut_ = 0;
    lateSince_.reset();
    if (hard) {
        windowCount_ = 0;
        offset_ = f + allowance_;
    } else {
        dropArrivalsBefore(arrival - kWindowSeconds);
        pushArrival(arrival, offset_ - allowance_);
        // The anchor stays unless this batch came earlier than it expects.
        offset_ = allowance_ + std::min(offset_ - allowance_, f);
    }
}

std::int64_t BrowserAudioStream::writeFrames(const float* samples, int frames) {
    if (!resampler_) return write48(samples, frames);
    std::int64_t pushed = 0;
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, resampler_->maxFrames());
        auto out = resampler_->process(samples + 2 * std::size_t(done), piece);
        if (!out.empty()) pushed += write48(out.data(), std::int64_t(out.size() / 2));
        done += piece;
    }
    return pushed;
}

std::int64_t BrowserAudioStream::write48(const float* samples, std::int64_t frames) {
    const double seconds = offset_ + double(segmentIndex_) / rate_ + double(segmentOut_) / AudioClock::rate;
    const auto pts = AudioClock::position(seconds);
    slot_.pcm->push(samples, frames, AudioClock::time(pts));
    segmentOut_ += frames;
    return frames;
}

} // namespace divezuz
