#include "VavirAzozuzOda/audio/SampleScan.h"

#include "platform/image/RasterVector.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace divezuz {

using image_detail::absolute;
using image_detail::F4;
using image_detail::floatsToBits;
using image_detail::I4;
using image_detail::larger;
using image_detail::load4;

namespace {
bool anyLane(I4 v) {
    return (v[0] | v[1] | v[2] | v[3]) != 0;
}
} // namespace

// Real-time: no allocation, no locks. Each lane keeps its own running peak with std::max's own choice,
// so a NaN is passed over as the scalar loop passes it; the lanes' peaks hold no NaN, and their largest
// is the same number whichever order they meet in.
SampleScan scanSamples(const float* samples, std::int64_t count) {
    F4 peakA{0, 0, 0, 0}, peakB{0, 0, 0, 0};
    I4 notNumber{0, 0, 0, 0}, bits{0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const F4 a = load4(samples + i), b = load4(samples + i + 4);
        peakA = larger(peakA, absolute(a));
        peakB = larger(peakB, absolute(b));
        notNumber |= (a != a) | (b != b);
        bits |= floatsToBits(a) | floatsToBits(b);
    }
    peakA = larger(peakA, peakB);
    SampleScan scan;
    scan.peak = std::max(std::max(peakA[0], peakA[1]), std::max(peakA[2], peakA[3]));
    scan.numbers = !anyLane(notNumber);
    scan.silent = !anyLane(bits);
    for (; i < count; ++i) {
        const float v = samples[i];
        scan.peak = std::max(scan.peak, std::abs(v));
        scan.numbers = scan.numbers && !std::isnan(v);
        scan.silent = scan.silent && std::bit_cast<std::uint32_t>(v) == 0;
    }
    return scan;
}

// Real-time: no allocation, no locks. The adds stay one after another: any other order could round
// differently.
float sumOfSquaresInOrder(const float* samples, std::int64_t count) {
    float sum = 0;
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const F4 v = load4(samples + i);
        const F4 squares = v * v;
        if (!anyLane(squares != 0)) continue;
        sum += squares[0];
        sum += squares[1];
        sum += squares[2];
        sum += squares[3];
    }
    for (; i < count; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

} // namespace divezuz
