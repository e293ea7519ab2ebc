/*
 * Renders an encode as text, once as a line for people and once as a key for comparing encodes.
 */
#include "VavirAzozuzOda/encoding/EncodingProfile.h"

#include <cmath>
#include <fmt/format.h>

namespace divezuz {

std::string keyframeSecondsText(double seconds) {
    std::string text = fmt::format("{}", seconds);
    // A whole number prints without a point, so 2 becomes 2.0; the letters catch exponents, inf
    // and nan, which are left as they are.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string EncodingProfile::summary() const {
    std::string line = fmt::format("{}\u00d7{}@{} ", width, height, fps);
    if (codec == VideoCodec::prores422) return line + "ProRes 422";
    line += displayName(codec);
    if (rateControl == RateControl::quality)
        line += fmt::format(" q{}", static_cast<long long>(std::round(quality * 100)));
    else
        line += fmt::format(" {:.1f} Mb/s", bitrateKbps / 1000.0);
    return line;
}

std::string EncodingProfile::signature() const {
    std::string s = fmt::format("{}-{}-{}x{}p{}-{}", toString(canvas), toString(codec), width, height, fps,
                                toString(rateControl));
    // Quality counts only when it steers the encode, and to two decimals: 0.651 and 0.654 give the
    // same signature.
    if (rateControl == RateControl::quality) s += fmt::format("{:.2f}", quality);
    s += fmt::format("-{}-k{}", bitrateKbps, keyframeSecondsText(keyframeSeconds));
    if (bFrames) s += "-b";
    return s;
}

} // namespace divezuz
