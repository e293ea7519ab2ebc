#pragma once
/// The test-signal collection's layers as an ffmpeg filter chain, for the benches that race ffmpeg
/// composing them: the magenta marker square and the title's translucent box with its text, over a
/// test source of the canvas's size.

#include <cmath>
#include <string>

namespace divezuz::bench {

/// The chain from a `width` × `height` picture to the composed one in yuv420p. Landscape: the marker
/// at (2 %, 4 %), the title at 82 % of the height, laid out for 720 lines and scaled with the height.
/// Vertical: the marker at (40 %, 86 %), a fifth of the width; the title across 90 % of the width at
/// 10 % from the top, its text as wide as the landscape one is in its box.
inline std::string testSignalLayers(int width, int height, bool vertical) {
    const double s = vertical ? 0.9 * width / 512.0 : height / 720.0;
    auto px = [&](double v) { return std::to_string(static_cast<int>(std::lround(v * s))); };
    auto at = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
    const std::string side = vertical ? at(width * 0.2) : px(102);
    return "drawbox=x=" + at(width * (vertical ? 0.4 : 0.02)) +
           ":y=" + at(height * (vertical ? 0.86 : 0.04)) + ":w=" + side + ":h=" + side +
           ":color=0xFF00FF:t=fill,"
           "drawtext=text='Divezuz test signal':font='Nimbus Sans':fontsize=" +
           px(54) + ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=" + px(12) +
           (vertical ? ":x=(w-text_w)/2:y=h*0.1+(h*0.08-text_h)/2,"
                     : ":x=(w-text_w)/2:y=h*0.82+(h*0.1-text_h)/2,") +
           "format=yuv420p";
}

} // namespace divezuz::bench
