#pragma once
/// Consumes a track ring in fixed-size chunks at consecutive positions, for consumers that need a
/// gap-free sequence (the audio encoders); lost audio arrives as silence in its place.

#include "VavirAzozuzOda/audio/AudioRing.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace divezuz {

class AudioTrackReader {
public:
    /// Beyond this lag (600 s) the reader gives up on the backlog and jumps to the ring's start.
    static constexpr std::int64_t kHopelessFrames = 28'800'000;

    explicit AudioTrackReader(const AudioRing& ring, std::optional<std::int64_t> start = std::nullopt);

    /// Delivers every whole chunk available, in order: `deliver(samples, position)` with 2 × chunk
    /// interleaved floats in `scratch`.
    void drain(int chunk, float* scratch, const std::function<void(const float*, std::int64_t)>& deliver);

    std::int64_t cursor() const { return cursor_; }
    int gaps() const { return gaps_; }
    std::int64_t missingFrames() const { return missingFrames_; }

private:
    const AudioRing& ring_;
    std::int64_t cursor_;
    int gaps_ = 0;
    std::int64_t missingFrames_ = 0;
    std::int64_t lastReportedMissing_ = 0;
};

} // namespace divezuz
