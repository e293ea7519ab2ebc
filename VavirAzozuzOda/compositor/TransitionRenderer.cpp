#include "VavirAzozuzOda/compositor/TransitionRenderer.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/compositor/LumaMasks.h"
#include "VavirAzozuzOda/model/TransitionTiming.h"
#include "platform/image/ImageFilters.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

std::pair<double, double> direction(TransitionDirection d) {
    switch (d) {
    case TransitionDirection::left:
        return {-1, 0};
    case TransitionDirection::right:
        return {1, 0};
    case TransitionDirection::up:
        return {0, 1};
    case TransitionDirection::down:
        return {0, -1};
    }
    return {-1, 0};
}

Image slide(const TransitionSpec& spec, const Image& from, const Image& to, double progress, Size size) {
    Rect canvas(0, 0, size.width, size.height);
    double e = TransitionTiming::easeInOut(progress);
    auto [dx, dy] = direction(spec.direction);
    double w = size.width, h = size.height;
    Image incoming = to.transformedBy(AffineTransform::translation((1 - e) * (-dx * w), (1 - e) * (-dy * h)))
                         .croppedTo(canvas);
    Image outgoing = spec.kind == TransitionKind::slide
                         ? from.transformedBy(AffineTransform::translation(e * dx * w, e * dy * h))
                         : from;
    return incoming.compositedOver(outgoing.croppedTo(canvas)).croppedTo(canvas);
}

/// The part of `canvas` outside `covered` when that part is one rectangle (`covered` spans the canvas one
/// way and reaches one of its edges the other way); the whole canvas otherwise.
Rect outside(const Rect& canvas, const Rect& covered) {
    if (covered.isEmpty()) return canvas;
    const bool acrossX = covered.minX() <= canvas.minX() && covered.maxX() >= canvas.maxX();
    const bool acrossY = covered.minY() <= canvas.minY() && covered.maxY() >= canvas.maxY();
    if (acrossX && acrossY) return Rect::null();
    auto between = [&](double x0, double x1, double y0, double y1) {
        return Rect(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
    };
    if (acrossY && covered.minX() <= canvas.minX())
        return between(covered.maxX(), canvas.maxX(), canvas.minY(), canvas.maxY());
    if (acrossY && covered.maxX() >= canvas.maxX())
        return between(canvas.minX(), covered.minX(), canvas.minY(), canvas.maxY());
    if (acrossX && covered.minY() <= canvas.minY())
        return between(canvas.minX(), canvas.maxX(), covered.maxY(), canvas.maxY());
    if (acrossX && covered.maxY() >= canvas.maxY())
        return between(canvas.minX(), canvas.maxX(), canvas.minY(), covered.minY());
    return canvas;
}

Image lumaWipe(const TransitionSpec& spec, const Image& from, const Image& to, double progress, Size size,
               const std::optional<Image>& lumaGrid, bool opaqueScenes) {
    Rect canvas(0, 0, size.width, size.height);
    double s = std::isnan(spec.lumaSoftness) ? 1.0 : std::clamp(spec.lumaSoftness, 0.001, 1.0);
    // Without a grid the matte stands still halfway.
    Image grid = Image::constant(Color{0.5, 0.5, 0.5, 1}).croppedTo(Rect(0, 0, 2, 2));
    if (lumaGrid && !lumaGrid->extent().isNull() && lumaGrid->extent().width() > 0 &&
        lumaGrid->extent().height() > 0)
        grid = *lumaGrid;
    double b = progress * (1 + s) / s;
    // One scene under its matte over the other: the blend of the two wherever the scene on top is opaque, as
    // a program scene on its background is. Drawn so, the scene beneath stays layers of the frame, asked for
    // only where the one on top leaves it showing; on top goes the scene that shows less, the incoming one
    // in the first half and the outgoing one (under the rest of the matte) in the second.
    const bool incomingOnTop = progress < 0.5;
    const double bias = incomingOnTop ? b : 1 - b, slope = incomingOnTop ? 1 / s : -1 / s;
    const Image& top = incomingOnTop ? to : from;
    const Image& beneath = incomingOnTop ? from : to;
    // Only where the scene on top may show is it drawn, and its matte worked out ...
    Rect shows = incomingOnTop ? LumaMasks::reach(grid, size, -1, b * s)
                               : LumaMasks::reach(grid, size, (b - 1) * s, 2);
    if (shows.isNull()) return beneath.croppedTo(canvas);
    // ... and where the matte is surely whole, the scene is drawn as it is, as layers of the frame: the
    // matte is worked out only on the strips around that, each its own picture so that none is worked out
    // over the others' span.
    const Rect whole = (incomingOnTop ? LumaMasks::within(grid, size, -1, (b - 1) * s)
                                      : LumaMasks::within(grid, size, b * s, 2))
                           .intersection(shows);
    // Under the part where an opaque scene on top is whole nothing of the scene beneath shows: left out,
    // what it works out before it is drawn (a keyed clip's picture) is worked out only where it shows.
    Image frame = beneath;
    if (opaqueScenes && !whole.isEmpty()) {
        const Rect shown = outside(canvas, whole);
        if (shown != canvas)
            frame = shown.isNull() || shown.isEmpty() ? Image::empty() : beneath.croppedTo(shown);
    }
    auto edge = [&](const Rect& strip) {
        if (strip.isEmpty()) return true;
        auto matte = LumaMasks::matte(grid, size, bias, slope);
        if (!matte) return false;
        auto masked = applyFilter(
            "CIBlendWithMask",
            {{"inputImage", top}, {"inputBackgroundImage", Image::empty()}, {"inputMaskImage", *matte}});
        if (!masked) return false;
        frame = masked->croppedTo(strip).compositedOver(frame);
        return true;
    };
    if (whole.isEmpty()) {
        if (!edge(shows)) return to;
        return frame.croppedTo(canvas);
    }
    const double x0 = shows.minX(), x1 = shows.maxX(), y0 = shows.minY(), y1 = shows.maxY();
    if (!edge(Rect(x0, y0, x1 - x0, whole.minY() - y0)) ||
        !edge(Rect(x0, whole.maxY(), x1 - x0, y1 - whole.maxY())) ||
        !edge(Rect(x0, whole.minY(), whole.minX() - x0, whole.height())) ||
        !edge(Rect(whole.maxX(), whole.minY(), x1 - whole.maxX(), whole.height())))
        return to;
    return top.croppedTo(whole).compositedOver(frame).croppedTo(canvas);
}

Image stinger(const Image& from, const Image& to, Size size, const std::optional<Image>& frame,
              bool showsTarget) {
    Rect canvas(0, 0, size.width, size.height);
    const Image& base = showsTarget ? to : from;
    if (!frame) return base;
    Rect e = frame->extent();
    Image fitted = *frame;
    constexpr double far = 1e15;
    bool usable = !e.isNull() && e.width() > 0 && e.height() > 0 && e.width() < far && e.height() < far;
    if (usable) {
        double k = std::max(size.width / e.width(), size.height / e.height());
        fitted = frame->transformedBy(
            AffineTransform::translation(-e.minX(), -e.minY())
                .concatenating(AffineTransform::scale(k, k))
                .concatenating(AffineTransform::translation((size.width - e.width() * k) / 2,
                                                            (size.height - e.height() * k) / 2)));
    }
    return fitted.compositedOver(base).croppedTo(canvas);
}

} // namespace

// Render thread: builds lazy images only.
Image TransitionRenderer::render(const TransitionSpec& spec, const Image& from, const Image& to,
                                 double progress, Size size, const std::optional<Image>& stingerFrame,
                                 bool showsTarget, const std::optional<Image>& lumaMask, bool opaqueScenes) {
    switch (spec.kind) {
    case TransitionKind::cut:
        return to;
    case TransitionKind::fade:
        return Compositor::crossfade(from, to, progress);
    case TransitionKind::slide:
    case TransitionKind::swipe:
        return slide(spec, from, to, progress, size);
    case TransitionKind::lumaWipe:
        return lumaWipe(spec, from, to, progress, size, lumaMask, opaqueScenes);
    case TransitionKind::stinger:
        return stinger(from, to, size, stingerFrame, showsTarget);
    }
    return to;
}

} // namespace divezuz
