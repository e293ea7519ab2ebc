#pragma once
/// The studio's test-signal collection and filter benchmark collection as ffmpeg filter graphs that
/// draw the same picture the way a careful ffmpeg user would: everything that stands still (the
/// bars and ramp, the still layers with their filters) made once at the size it is shown at and held
/// (`trim` to one frame, then `loop`, or `overlay`'s repeat of a finished input), and only what moves
/// (the 160-px block, the timecode, the ticker, and the filters over the moving base) drawn per frame.
/// Each graph has no inputs and one output, so it runs as a lavfi input (`-re -f lavfi -i GRAPH`) or
/// in process.

#include "bench/TestSignalGraph.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace divezuz::bench {

/// Where the 1920 × 1080 test picture lands on a canvas that it fills (the collection's layout): a
/// source point p is drawn at (p - offset) × scale.
struct ShownPicture {
    double scale;
    double offsetX;
    double offsetY;

    static ShownPicture onCanvas(int width, int height) {
        const double k = std::max(width / 1920.0, height / 1080.0);
        return {k, (1920 - width / k) / 2, (1080 - height / k) / 2};
    }
    int x(double sourceX) const { return int(std::lround((sourceX - offsetX) * scale)); }
    int y(double sourceY) const { return int(std::lround((sourceY - offsetY) * scale)); }
    int size(double sourceSize) const { return std::max(2, int(std::lround(sourceSize * scale)) / 2 * 2); }
};

/// A still made once and held: `chain` runs over the first frame of `source` only.
inline std::string stillOnce(const std::string& source, const std::string& chain, const std::string& label) {
    return fmt::format("{},trim=end_frame=1,{}[{}];", source, chain, label);
}

/// Alpha outside a `radius` rounding of the corners goes to zero (the rounded-corners filter), on a
/// yuva picture; a still's filter, run once.
inline std::string roundedCorners(int radius) {
    return fmt::format(
        "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='if(gt(hypot(max(max({0}-X,X-W+1+{0}),0),"
        "max(max({0}-Y,Y-H+1+{0}),0)),{0}),0,alpha(X,Y))'",
        radius);
}

/// The test picture's bars over a grey ramp, drawn once at 1920 × 1080, cropped and scaled once to
/// what the canvas shows, then held for every frame at `fps`: ends in `[bars]`.
inline std::string heldBars(int width, int height, int fps) {
    const ShownPicture shown = ShownPicture::onCanvas(width, height);
    static constexpr const char* colours[] = {"0xBFBFBF", "0xBFBF00", "0x00BFBF", "0x00BF00",
                                              "0xBF00BF", "0xBF0000", "0x0000BF"};
    std::string bars =
        fmt::format("color=c=0x14141A:size=1920x1080:rate={},trim=end_frame=1,format=rgb24", fps);
    for (int i = 0; i < 7; ++i)
        bars += fmt::format(",drawbox=x={}:y=0:w=276:h=724:color={}:t=fill", int(std::lround(i * 274.2857)),
                            colours[i]);
    std::string g = bars + "[barsonly];";
    // The ramp: black at the left edge to white at the right, rows 756 to 949.
    g += fmt::format("color=c=black:size=1920x194:rate={},trim=end_frame=1,format=rgb24,"
                     "geq=r='(X+0.5)*255/W':g='(X+0.5)*255/W':b='(X+0.5)*255/W'[ramp];",
                     fps);
    const int cropWidth = int(std::lround(width / shown.scale)) / 2 * 2;
    const int cropHeight = int(std::lround(height / shown.scale)) / 2 * 2;
    g += fmt::format("[barsonly][ramp]overlay=x=0:y=756,crop={}:{}:{}:{},scale={}:{}:flags=bicubic,"
                     "format=yuv420p,loop=loop=-1:size=1:start=0,setpts=N/{}/TB[bars];",
                     cropWidth, cropHeight, int(std::lround(shown.offsetX)), int(std::lround(shown.offsetY)),
                     width, height, fps);
    return g;
}

/// What moves in the test picture, over `[bars]`: the white block, 160 source pixels square, crossing
/// in 4 s, and the timecode label at the lower left (where the canvas shows it). Ends in `[out]`.
inline std::string movingTestPicture(int width, int height, int fps, const std::string& out) {
    const ShownPicture shown = ShownPicture::onCanvas(width, height);
    const int block = shown.size(160);
    std::string g =
        stillOnce(fmt::format("color=c=white:size={0}x{0}:rate={1}", block, fps), "format=yuv420p", "block");
    g += fmt::format("[bars][block]overlay=x='(mod(t,4)/4*1760-{:.3f})*{:.5f}':y={}:eval=frame",
                     shown.offsetX, shown.scale, shown.y(1080 - 156.4 - 160));
    // The label is drawn 40 pixels in from the picture's lower left, about 400 wide: a canvas that
    // crops that part away (the vertical one) never shows it.
    if (shown.x(40 + 400) > 0)
        g += fmt::format(",drawtext=text='%{{pts\\:hms}}  #%{{eif\\:n\\:d\\:6}}':font='Nimbus Sans':"
                         "fontsize={}:fontcolor=white:box=1:boxcolor=black@0.8:x={}:y={}-th",
                         shown.size(40), shown.x(40), shown.y(1080 - 40));
    return g + "[" + out + "];";
}

/// The test-signal collection: the test picture, the magenta marker and the title on its box.
inline std::string sameTestSignal(int width, int height, int fps, bool vertical) {
    return heldBars(width, height, fps) + movingTestPicture(width, height, fps, "pic") + "[pic]" +
           testSignalLayers(width, height, vertical);
}

/// The filter benchmark collection's six layers with their filters: the test picture (moving:
/// sharpened, contrast and its corners rounded per frame), the marker, the title, the keyed panel and
/// the lower third (still: made and filtered once, then laid over each frame), and the ticker
/// (moving: its text scrolled and sharpened per frame). Places and sizes follow the collection's
/// layouts for the canvas.
inline std::string sameFilterCollection(int width, int height, int fps, bool vertical) {
    struct Box {
        int x, y, w, h;
    };
    auto box = [&](double x, double y, double w, double h) {
        return Box{int(x * width), int(y * height), std::max(2, int(w * width) / 2 * 2),
                   std::max(2, int(h * height) / 2 * 2)};
    };
    const double s = vertical ? 0.9 * width / 512.0 : height / 720.0;
    const Box marker = vertical ? box(0.4, 0.86, 0.2, 0.1125) : box(0.02, 0.04, 0.08, 0.08 * 16 / 9);
    const Box title = vertical ? box(0.05, 0.1, 0.9, 0.08) : box(0.3, 0.82, 0.4, 0.1);
    const Box panel = vertical ? box(0.6, 0.3, 0.35, 0.12) : box(0.72, 0.06, 0.24, 0.24);
    const Box lower = vertical ? box(0.05, 0.62, 0.9, 0.06) : box(0.05, 0.62, 0.6, 0.1);
    const Box ticker = vertical ? box(0.06, 0.635, 0.88, 0.04) : box(0.05, 0.64, 0.55, 0.06);
    const int side = std::min(marker.w, marker.h);

    std::string g = heldBars(width, height, fps) + movingTestPicture(width, height, fps, "pic");
    // Test signal: sharpen, contrast, rounded corners (the canvas's black shows in the four corners).
    g += "[pic]unsharp,eq=contrast=1.02[sharp];";
    g += stillOnce(fmt::format("color=c=black:size=6x6:rate={}", fps),
                   "format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
                   "a='if(gt(hypot(6-X-0.5,6-Y-0.5),6),255,0)',split=4[c0][c1x][c2x]",
                   "c3x");
    g += "[c1x]hflip[c1];[c2x]vflip[c2];[c3x]hflip,vflip[c3];";
    g += "[sharp][c0]overlay=0:0[k0];[k0][c1]overlay=W-w:0[k1];[k1][c2]overlay=0:H-h[k2];"
         "[k2][c3]overlay=W-w:H-h[base];";
    // Marker: sharpened, corners of 2, a pixel cropped away left and right.
    g += stillOnce(fmt::format("color=c=0xFF00FF:size={0}x{0}:rate={1}", side, fps),
                   "format=yuva420p,unsharp," + roundedCorners(2) + ",crop=iw-2:ih:1:0", "marker");
    // Title: its text on its box, sharpened a little, corners of 8, more saturated.
    g += stillOnce(fmt::format("color=c=black@0.0:size={}x{}:rate={}", title.w, title.h, fps),
                   fmt::format("format=yuva420p,drawtext=text='Divezuz test signal':font='Nimbus Sans':"
                               "fontsize={}:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw={}:"
                               "x=(w-text_w)/2:y=(h-text_h)/2,unsharp=5:5:0.2,{},eq=saturation=1.1",
                               int(std::lround(54 * s)), int(std::lround(12 * s)), roundedCorners(8)),
                   "title");
    // Keyed panel: the green keyed out, brightened, blurred, at its shown size.
    g += stillOnce(fmt::format("color=c=0x00FF00:size=1280x720:rate={}", fps),
                   fmt::format("format=yuva420p,chromakey=0x00FF00:0.8,eq=brightness=0.05,boxblur=6,"
                               "scale={}:{}",
                               panel.w, panel.h),
                   "panel");
    // Lower third: box-blurred, corners of 24, gamma, at its shown size.
    g += stillOnce(fmt::format("color=c=0x2B2526@0.8:size=1600x200:rate={}", fps),
                   fmt::format("format=yuva420p,boxblur=12,{},eq=gamma=1.1,scale={}:{}", roundedCorners(24),
                               lower.w, lower.h),
                   "lower");
    // Ticker: its text scrolling at 120 px/s, sharpened, padded above and below, per frame.
    g += fmt::format("color=c=black@0.6:size={}x{}:rate={},format=yuva420p,drawtext=text='Divezuz · render "
                     "budget · six layers × three filters':font='Nimbus Sans':fontsize={}:fontcolor=white:"
                     "x=w-mod(t*120\\,w+tw):y=(h-th)/2,unsharp,pad=iw:ih+4:0:2:color=black@0[ticker];",
                     ticker.w, ticker.h - 4, fps, std::max(8, ticker.h * 3 / 4));
    g += fmt::format("[base][marker]overlay=x={}:y={}[l1];", marker.x + (marker.w - side) / 2 + 1,
                     marker.y + (marker.h - side) / 2);
    g += fmt::format("[l1][title]overlay=x={}:y={}[l2];", title.x, title.y);
    g += fmt::format("[l2][panel]overlay=x={}:y={}[l3];", panel.x, panel.y);
    g += fmt::format("[l3][lower]overlay=x={}:y={}[l4];", lower.x, lower.y);
    g += fmt::format("[l4][ticker]overlay=x={}:y={}:shortest=1,format=yuv420p", ticker.x, ticker.y);
    return g;
}

} // namespace divezuz::bench
