#include "VavirAzozuzOda/compositor/FrameComposition.h"

#include "VavirAzozuzOda/compositor/ItemCompositing.h"
#include "VavirAzozuzOda/compositor/ItemPlacement.h"
#include "VavirAzozuzOda/compositor/ShownScale.h"
#include "VavirAzozuzOda/compositor/TransitionRenderer.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/model/SourceKind.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

Rect canvasRect(Size size) {
    return Rect(0, 0, size.width, size.height);
}

// Unbounded sides come back as huge (not infinite) numbers, so anything this far out counts as
// unbounded.
bool isFinite(const Rect& r) {
    constexpr double far = 1e15;
    return !r.isNull() && std::abs(r.minX()) < far && std::abs(r.minY()) < far && r.width() < far &&
           r.height() < far;
}

Image movedToOrigin(const Image& image) {
    Rect e = image.extent();
    if (e.minX() == 0 && e.minY() == 0) return image;
    return image.transformedBy(AffineTransform::translation(-e.minX(), -e.minY()));
}

// Render thread: the descriptor's list with its disabled filters; none when no filter is enabled.
const std::vector<FilterSpec>* activeFilterList(const SourceDescriptor* descriptor) {
    if (!descriptor || !descriptor->filters) return nullptr;
    const auto& list = *descriptor->filters;
    bool any = std::any_of(list.begin(), list.end(), [](const FilterSpec& f) { return f.enabled; });
    return any ? &list : nullptr;
}

// Render thread: builds the filter graph with the snapshot's operations and loaded files; `scale` as in
// FilterResources.
Image applyVideoFilters(const std::vector<FilterSpec>& filters, const Image& image,
                        const RenderContext& context, Size scale = {1, 1}) {
    FilterResources resources{context.filterOps.get(), context.filterAssets.get(), scale.width, scale.height};
    return FilterChain::apply(filters, image, context.time.pts, context.time.origin, resources);
}

/// Filters run on the picture made smaller only when that spares more than half of their pixels: made
/// smaller, a video frame is read through the bilinear filter in linear light and encoded again for the
/// kernels, a pass that costs more than the pixels it spares above that (a 720p clip keyed at 0.84 of its
/// sides on a vertical canvas drew in 16 ms a frame made smaller and 12 ms at its own size); near its own
/// size, the second scaling would also cost a picture's sharpness for little.
constexpr double kScaleFirstBelow = 0.5;

// Render thread: how much smaller the picture of `size` is filtered, across and up, when `layout` shows it
// on `canvas`: the whole pixels it covers there over its own, 1 × 1 when it is not shown well below its size.
Size filteredScale(Size size, const ItemLayout* layout, Size canvas) {
    if (!layout || !(size.width >= 1 && size.height >= 1)) return {1, 1};
    const AffineTransform t = LayoutMath::placement(size, *layout, canvas).transform;
    const double fx = std::min(std::abs(t.a), 1.0), fy = std::min(std::abs(t.d), 1.0);
    if (!(fx * fy < kScaleFirstBelow) || !(fx > 0 && fy > 0)) return {1, 1};
    const double w = std::max(1.0, std::round(size.width * fx)),
                 h = std::max(1.0, std::round(size.height * fy));
    return {w / size.width, h / size.height};
}

// Render thread: the fraction of its size, across and up (at most 1), at which `layout` draws a picture of
// `size` on the canvas. Whole without a layout (a view of the source alone) and inside a nested scene or
// group, whose picture is placed again, perhaps larger.
ShownScale::Fraction shownFraction(Size size, const ItemLayout* layout, const RenderContext& context) {
    if (!layout || context.path.size() != 1 || !(size.width >= 1 && size.height >= 1)) return {1, 1};
    const AffineTransform t = LayoutMath::placement(size, *layout, context.size).transform;
    return {std::min(std::hypot(t.a, t.b), 1.0), std::min(std::hypot(t.c, t.d), 1.0)};
}

} // namespace

Image backgroundPicture(const Color& color, Size canvas) {
    return Image::constant(color).croppedTo(canvasRect(canvas));
}

// Render thread: builds the lazy picture from the snapshot; takes no lock, never logs or waits.
Image renderFrame(const RenderContext& context, const std::optional<ActiveTransition>& transition,
                  const std::optional<Uuid>& programID, const Color& background) {
    Image program = backgroundPicture(background, context.size);
    if (programID) {
        if (auto it = context.scenes->find(*programID); it != context.scenes->end())
            program = renderScene(it->second, context, background);
    }
    if (!transition || transition->to != programID) return program;
    double t = context.time.pts.seconds();
    if (!(t - transition->timing.start < transition->timing.duration - 1e-9)) return program;
    auto from = context.scenes->find(transition->from);
    if (from == context.scenes->end()) return program;
    Image fromPicture = renderScene(from->second, context, background);
    std::optional<Image> stingerFrame;
    if (transition->stinger) stingerFrame = transition->stinger->frame(context.time);
    std::optional<Image> mask;
    if (auto found = transition->lumaMasks.find(context.canvas); found != transition->lumaMasks.end())
        mask = found->second;
    return TransitionRenderer::render(transition->spec, fromPicture, program, transition->timing.progress(t),
                                      context.size, stingerFrame, transition->timing.showsTarget(t), mask,
                                      background.alpha >= 1)
        .croppedTo(canvasRect(context.size));
}

// Render thread: as renderFrame.
Image renderScene(const StudioScene& scene, const RenderContext& context,
                  const std::optional<Color>& background) {
    Image base = background ? backgroundPicture(*background, context.size) : Image::empty();
    RenderContext inner = context;
    auto path = context.path.entering(scene.id);
    if (!path) return base.croppedTo(canvasRect(context.size));
    inner.path = *path;
    for (const SceneItem& item : scene.items) {
        ItemLayout layout = item.layout(context.canvas);
        if (!layout.visible || layout.opacity <= 0.001) continue;
        auto picture = renderItem(item.sourceID, inner, &layout);
        if (!picture) continue;
        auto placed = placeItem(picture->image, layout, Size{picture->width, picture->height}, context.size);
        if (!placed) continue;
        base = placed->compositedOver(base);
    }
    return base.croppedTo(canvasRect(context.size));
}

// Render thread: as renderFrame.
std::optional<ItemPicture> renderItem(const Uuid& sourceID, const RenderContext& context,
                                      const ItemLayout* shownBy) {
    const SourceDescriptor* descriptor = nullptr;
    if (auto it = context.descriptors->find(sourceID); it != context.descriptors->end())
        descriptor = &it->second;

    Image image;
    bool sceneBacked = descriptor && isSceneBacked(descriptor->kind);
    if (sceneBacked) {
        if (!descriptor->sceneID) return std::nullopt;
        auto scene = context.scenes->find(*descriptor->sceneID);
        if (scene == context.scenes->end()) return std::nullopt;
        if (!context.path.entering(scene->first)) return std::nullopt;
        image = renderScene(scene->second, context, std::nullopt);
        if (descriptor->kind == SourceKind::group) {
            NormRect r = scene->second.bounds(context.canvas);
            double W = context.size.width, H = context.size.height;
            Rect cut(r.x * W, H - (r.y + r.height) * H, std::max(r.width * W, 1.0),
                     std::max(r.height * H, 1.0));
            image = image.croppedTo(cut)
                        .transformedBy(AffineTransform::translation(-cut.minX(), -cut.minY()))
                        .croppedTo(Rect(0, 0, cut.width(), cut.height()));
            // The cut-out keeps its size even where the group drew nothing.
            double w = cut.width(), h = cut.height();
            if (auto active = activeFilterList(descriptor))
                image = movedToOrigin(applyVideoFilters(*active, image, context));
            return ItemPicture{image, w, h};
        }
        // A nested scene keeps the whole canvas.
        if (auto active = activeFilterList(descriptor))
            image = movedToOrigin(applyVideoFilters(*active, image, context));
        return ItemPicture{image, context.size.width, context.size.height};
    }

    auto live = context.sources->find(sourceID);
    if (live == context.sources->end() || !live->second) return std::nullopt;
    auto picture = live->second->image(context.time);
    if (!picture) return std::nullopt;
    image = *picture;
    Rect extent = image.extent();
    if (extent.isNull()) return std::nullopt;
    if (!isFinite(extent)) {
        Size native = live->second->nativeSize();
        image = image.croppedTo(Rect(0, 0, native.width, native.height));
    } else {
        image = movedToOrigin(image);
        const ShownScale::Fraction shown =
            shownFraction(Size{extent.width(), extent.height()}, shownBy, context);
        live->second->shownAt(shown.across, shown.up);
    }
    const std::vector<FilterSpec>* active = activeFilterList(descriptor);
    const Size scale =
        active ? filteredScale(Size{image.extent().width(), image.extent().height()}, shownBy, context.size)
               : Size{1, 1};
    // The filtered picture, made smaller by `scale`, back at the size the placement expects.
    auto shown = [&](const Image& filtered) -> std::optional<ItemPicture> {
        Rect e = filtered.extent();
        if (e.isNull() || e.width() < 1 || e.height() < 1) return std::nullopt;
        if (scale.width == 1 && scale.height == 1) return ItemPicture{filtered, e.width(), e.height()};
        return ItemPicture{filtered.transformedBy(AffineTransform::scale(1 / scale.width, 1 / scale.height)),
                           e.width() / scale.width, e.height() / scale.height};
    };
    const FilterResultCache::Slots* cache = context.filterCache.get();
    if (active && cache) {
        // The source handed out this very picture before, with these filters: the kept or baked result.
        if (auto baked =
                FilterResultCache::reuse(*cache, context.cacheThread, sourceID, *picture, *active, scale))
            if (auto found = shown(*baked)) return found;
    }

    if (active) {
        if (scale.width != 1 || scale.height != 1) {
            Rect e = image.extent();
            image = image.transformedBy(AffineTransform::scale(scale.width, scale.height))
                        .croppedTo(Rect(0, 0, std::round(e.width() * scale.width),
                                        std::round(e.height() * scale.height)));
        }
        image = applyVideoFilters(*active, image, context, scale);
        if (!isFinite(image.extent())) return std::nullopt;
        image = movedToOrigin(image);
    }
    Rect e = image.extent();
    if (e.isNull() || e.width() < 1 || e.height() < 1) return std::nullopt;
    if (active && cache) {
        FilterResultCache::store(*cache, context.cacheThread, sourceID, *picture, *active,
                                 context.descriptors, image, context.filterAssets.get(), context.bakeFilters,
                                 scale);
        // Kept or baked just now: this frame draws that too, rather than working the filters out again.
        if (auto baked =
                FilterResultCache::lookup(*cache, context.cacheThread, sourceID, *picture, *active, scale))
            if (auto found = shown(*baked)) return found;
    }
    return shown(image);
}

} // namespace divezuz
