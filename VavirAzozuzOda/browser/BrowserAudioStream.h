#pragma once
/// The timing of one page audio context: maps the context's frame clock onto the host clock so that
/// each batch plays a fixed allowance after its arrival, follows the earliest arrival of the last
/// 10 s by slow slewing, fills short silent gaps, starts new segments on jumps and lasting
/// lateness, and writes the result (resampled to 48 kHz when needed) into its slot's ring.

#include "VavirAzozuzOda/browser/BrowserAudioSlot.h"
#include "VavirAzozuzOda/browser/StreamResampler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class BrowserAudioStream {
public:
    /// What one batch changed, for the capture's statistics.
    struct Outcome {
        bool reset = false;
        int segments = 0;
        int reanchors = 0;
        int gapFills = 0;
        bool late = false;
        std::int64_t pushedFrames = 0;
        double leadMs = 0;
        double jitterMs = 0;
        /// The batch would have landed where the mix had already played: the allowance grew.
        bool widened = false;
    };

    /// `zeros` holds at least 4096 silent stereo frames and outlives the stream; `resampler` is
    /// present exactly when `rate` is not 48000.
    BrowserAudioStream(std::string sid, double rate, BrowserAudioSlot& slot,
                       std::unique_ptr<StreamResampler> resampler, double allowance, const float* zeros);

    /// One batch of `frames` interleaved stereo frames starting at the context's frame `index`,
    /// arrived at host second `arrival`. Allocates nothing.
    Outcome schedule(std::int64_t index, int frames, double arrival, const float* samples);

    const std::string& sid() const { return sid_; }
    double rate() const { return rate_; }
    bool resampled() const { return resampler_ != nullptr; }
    BrowserAudioSlot& slot() const { return slot_; }
    std::int64_t nextIndex() const { return nextIndex_; }
    std::int64_t segmentIndex() const { return segmentIndex_; }
    std::int64_t segmentOut() const { return segmentOut_; }
    /// Host time of page time 0 in the current segment.
    double offset() const { return offset_; }
    bool late() const { return lateSince_.has_value(); }
    /// Seconds from a batch's best arrival to its end's playback now: the capture's allowance, plus
    /// what this machine's late deliveries have asked for.
    double allowance() const { return allowance_; }

    static constexpr double kWindowSeconds = 10;
    static constexpr double kGapLimitSeconds = 0.5;
    static constexpr double kResyncLateness = 0.1;
    static constexpr double kLateLimit = 0.15;
    static constexpr double kLateFor = 0.3;
    static constexpr double kStall = 0.3;
    static constexpr int kPieceFrames = 4096;
    /// The allowance grows up to this when batches come later than it covers…
    static constexpr double kMaxAllowance = 0.5;
    /// …by what the batch lacked and this much more…
    static constexpr double kWidenMargin = 0.03;
    /// …and shrinks back towards the capture's by this many seconds per second of arrivals.
    static constexpr double kShrinkPerSecond = 0.0002;

private:
    void startSegment(std::int64_t index, double arrival, double f, bool hard);
    bool widenPastThePlayed();
    std::int64_t writeFrames(const float* samples, int frames);
    std::int64_t write48(const float* samples, std::int64_t frames);

    struct Arrival {
        double t;
        double d;
    };

    std::string sid_;
    double rate_;
    BrowserAudioSlot& slot_;
    std::unique_ptr<StreamResampler> resampler_;
    const double baseAllowance_;
    double allowance_;
    const float* zeros_;
    std::int64_t nextIndex_ = -1;
    std::int64_t segmentIndex_ = 0;
    std::int64_t segmentOut_ = 0;
    double offset_ = 0;
    void pushArrival(double t, double d);
    void dropArrivalsBefore(double t);
    double earliestArrivalOffset() const;

    /// The arrivals of the last 10 s (about 235 at 2048 frames and 48 kHz) in a ring allocated
    /// once; a page that posts tiny batches very fast keeps only the newest kWindowCapacity.
    static constexpr std::size_t kWindowCapacity = 1024;
    std::unique_ptr<Arrival[]> window_;
    std::size_t windowStart_ = 0;
    std::size_t windowCount_ = 0;
    double lastArrival_ = 0;
    std::optional<double> lateSince_;
};

} // namespace divezuz
