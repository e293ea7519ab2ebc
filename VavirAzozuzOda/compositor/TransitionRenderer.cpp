#include "VavirAzozuzOda/compositor/TransitionRenderer.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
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

Image lumaWipe(const TransitionSpec& spec, const Image& from, const Image& to, double progress, Size size,
               const std::optional<Image>& grid) {
    Rect canvas(0, 0, size.width, size.height);
    double s = std::isnan(spec.lumaSoftness) ? 1.0 : std::clamp(spec.lumaSoftness, 0.001, 1.0);
    Image mask = Image::constant(Color{0.5, 0.5, 0.5, 1}).croppedTo(canvas);
    if (grid) {
        Rect g = grid->extent();
        if (!g.isNull() && g.width() > 0 && g.height() > 0)
            mask =
                grid->clampedToExtent()
                    .transformedBy(AffineTransform::scale(size.width / g.width(), size.height / g.height()))
                    .croppedTo(canvas);
    }
    // The grid's bytes are the mask values: the matte is worked out on them as they are encoded.
    Image values = mask.matchedFromWorkingSpace(ColorSpace::sRGB);
    double b = progress * (1 + s) / s;
    auto matte = applyFilter("CIColorMatrix", {{"inputImage", values},
                                               {"inputRVector", Vector4{-1 / s, 0, 0, 0}},
                                               {"inputGVector", Vector4{0, -1 / s, 0, 0}},
                                               {"inputBVector", Vector4{0, 0, -1 / s, 0}},
                                               {"inputAVector", Vector4{0, 0, 0, 0}},
                                               {"inputBiasVector", Vector4{b, b, b, 1}}});
    if (!matte) return to;
    auto clamped = applyFilter("CIColorClamp", {{"inputImage", *matte}});
    if (!clamped) return to;
    auto blended =
        applyFilter("CIBlendWithMask",
                    {{"inputImage", to}, {"inputBackgroundImage", from}, {"inputMaskImage", *clamped}});
    return blended.value_or(to).croppedTo(canvas);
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
                                 bool showsTarget, const std::optional<Image>& lumaMask) {
    switch (spec.kind) {
    case TransitionKind::cut:
        return to;
    case TransitionKind::fade:
        return Compositor::crossfade(from, to, progress);
    case TransitionKind::slide:
    case TransitionKind::swipe:
        return slide(spec, from, to, progress, size);
    case TransitionKind::lumaWipe:
        return lumaWipe(spec, from, to, progress, size, lumaMask);
    case TransitionKind::stinger:
        return stinger(from, to, size, stingerFrame, showsTarget);
    }
    return to;
}

} // namespace divezuz
