#pragma once
/// What one pass over a channel of Float samples finds: its peak, whether every sample is a number and
/// whether all of them are positive zeros; and the in-order sum of squares the meters take.

#include <cstdint>

namespace divezuz {

struct SampleScan {
    /// The largest magnitude, exactly as `std::max` over `std::abs` of each sample in order finds it
    /// (a NaN is passed over); 0 for no samples.
    float peak = 0;
    bool numbers = true;
    /// Every sample's bits are zero, so the channel is the +0 a cleared buffer holds.
    bool silent = true;
};

// Real-time: no allocation, no locks.
SampleScan scanSamples(const float* samples, std::int64_t count);

/// Σ sample², added one sample after another from the first, to the bit; a run of squares that are
/// zero is skipped, since adding +0 to the non-negative sum leaves it as it is. Real-time.
float sumOfSquaresInOrder(const float* samples, std::int64_t count);

} // namespace divezuz
