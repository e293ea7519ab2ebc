/*
 * Turns a list of filters into one lazy image graph, the result of each enabled filter becoming
 * the input of the next. Work is split in two: buildOps and prepare run ahead, making the
 * operations and requesting kernels and files, while apply only looks up what exists by then. Each
 * operation found is dispatched by its type to an overload of Apply, which falls back to its input
 * when a kernel, file or platform filter gives nothing. An empty picture ends the chain, since
 * later filters would have no extent to work in.
 */
#include "VavirAzozuzOda/filters/FilterChain.h"

#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "platform/image/ImageFilters.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

// Unbounded sides come back as huge (not infinite) numbers.
bool isFiniteRect(const Rect& r) {
    // The comparisons are written so that a NaN side fails them and counts as not finite.
    constexpr double far = 1e15;
    return !r.isNull() && std::abs(r.minX()) < far && std::abs(r.minY()) < far && r.width() < far &&
           r.height() < far;
}

// The kernels work on sRGB-encoded values; the extended range keeps colours outside 0 to 1. A
// picture converted here has to go back through fromKernelSpace before it leaves the filter,
// because the next one expects working space.
Image toKernelSpace(const Image& image) {
    return image.matchedFromWorkingSpace(ColorSpace::extendedSRGB);
}

Image fromKernelSpace(const Image& image) {
    return image.matchedToWorkingSpace(ColorSpace::extendedSRGB);
}

Image orInput(const std::optional<Image>& result, const Image& input) {
    return result.value_or(input);
}

// A clear picture with real bounds: compositing over it widens an extent to the whole of rect.
Image transparent(const Rect& rect) {
    return Image::constant(Color::clear()).croppedTo(rect);
}

Rect grown(const Rect& r, double by) {
    return Rect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by);
}

// Visitor for one filter in the chain. It holds references to apply's current picture, its extent
// and the filter's id, so it must not outlive the std::visit call it is made for.
struct Apply {
    const Image& input;
    const Rect& e;
    const Uuid& id;
    MediaTime pts;
    MediaTime origin;
    const FilterKernels::Library* library;
    const FilterAssets* assets;
    // Insets and speeds have a direction and take their own axis's scale. A radius has none and
    // goes through length, the geometric mean: scales 1 and 0.25 give 0.5, so a radius of 10
    // becomes 5.
    double scaleX = 1, scaleY = 1;

    /// A length in the source's pixels, in the pixels of the picture filtered.
    double length(double pixels) const { return pixels * std::sqrt(scaleX * scaleY); }

    Image operator()(const filterop::Passthrough&) const { return input; }

    Image operator()(const filterop::ChromaKey& op) const {
        if (!library) return input;
        // Repeats the edge pixels outwards, so that neighbours read past the border have the
        // edge's colour instead of transparency.
        Image src = toKernelSpace(input).clampedToExtent();
        // The key reads neighbours up to one pixel away and interpolates between texels there,
        // which takes in one more; hence a margin of 2 on the region requested.
        Image out = library->chromaKey->apply(e, [](int, const Rect& r) { return grown(r, 2); },
                                              {src, std::array<double, 2>{op.key[0], op.key[1]}, op.params});
        return out.isEmpty() ? input : fromKernelSpace(out);
    }

    // Each output pixel depends on the same input pixel alone, so neither clamping nor a wider
    // region is needed.
    Image operator()(const filterop::ColorKey& op) const {
        if (!library) return input;
        Image out = library->colorKey->apply(e, {toKernelSpace(input), op.key, op.params});
        return out.isEmpty() ? input : fromKernelSpace(out);
    }

    Image operator()(const filterop::ColorCorrection& op) const {
        if (!library) return input;
        Image out = library->colorCorrection->apply(
            e, {toKernelSpace(input), op.gamma, op.rows[0], op.rows[1], op.rows[2], op.opacity});
        return out.isEmpty() ? input : fromKernelSpace(out);
    }

    Image operator()(const filterop::Sharpen& op) const {
        if (!library) return input;
        Image src = toKernelSpace(input).clampedToExtent();
        // The four neighbours lie exactly one pixel away, so a margin of 1 is enough.
        Image out =
            library->sharpen->apply(e, [](int, const Rect& r) { return grown(r, 1); }, {src, op.amount});
        return out.isEmpty() ? input : fromKernelSpace(out);
    }

    Image operator()(const filterop::Lut& op) const {
        // The flag tells a mask (true) from a LUT (false) and has to agree with the one fileStatus
        // passes for the same file.
        const FilterAsset* asset = assets ? assets->find(op.path, false) : nullptr;
        const LUTTable* table = asset ? asset->lut() : nullptr;
        if (!table) return input;
        // A baked cube is used as the whole result: neither the domain mapping nor the intensity
        // mix below runs after it, so its data must already include both.
        if (const CubeData* baked = assets->bakedFor(id, asset, op.intensity)) {
            auto out =
                applyFilter("CIColorCubeWithColorSpace", {{"inputImage", input},
                                                          {"inputCubeDimension", double(table->dimension)},
                                                          {"inputCubeData", *baked},
                                                          {"inputColorSpace", ColorSpace::sRGB}});
            return orInput(out, input).croppedTo(e);
        }
        Image graded;
        // Without a domain the table spans 0 to 1, and the filter converts to and from sRGB
        // itself, so the input stays in working space.
        if (!table->domain) {
            graded = orInput(
                applyFilter("CIColorCubeWithColorSpace", {{"inputImage", input},
                                                          {"inputCubeDimension", double(table->dimension)},
                                                          {"inputCubeData", table->data},
                                                          {"inputColorSpace", ColorSpace::sRGB}}),
                input);
        } else {
            const auto& [lo, hi] = *table->domain;
            // Maps each channel's lo..hi onto the cube's 0..1 as v * s - lo * s. With lo = -1 and
            // hi = 3, s is 0.25 and the bias 0.25, so a value of 1 lands on 0.5.
            double sr = 1.0 / (double(hi[0]) - lo[0]), sg = 1.0 / (double(hi[1]) - lo[1]),
                   sb = 1.0 / (double(hi[2]) - lo[2]);
            Image encoded = toKernelSpace(input);
            auto mapped = applyFilter(
                "CIColorMatrix", {{"inputImage", encoded},
                                  {"inputRVector", Vector4{sr, 0, 0, 0}},
                                  {"inputGVector", Vector4{0, sg, 0, 0}},
                                  {"inputBVector", Vector4{0, 0, sb, 0}},
                                  {"inputAVector", Vector4{0, 0, 0, 1}},
                                  {"inputBiasVector", Vector4{-lo[0] * sr, -lo[1] * sg, -lo[2] * sb, 0}}});
            if (!mapped) return input;
            // Colours outside the domain are held at its ends, so they take the cube's outermost
            // entries.
            auto clamped = applyFilter("CIColorClamp", {{"inputImage", *mapped}});
            if (!clamped) return input;
            // The plain cube filter fits here because the picture is already sRGB-encoded; the
            // conversion back follows by hand.
            auto cubed = applyFilter("CIColorCube", {{"inputImage", *clamped},
                                                     {"inputCubeDimension", double(table->dimension)},
                                                     {"inputCubeData", table->data}});
            if (!cubed) return input;
            graded = fromKernelSpace(*cubed);
        }
        // So close to full strength the mix would not show, and skipping it saves a pass.
        if (op.intensity >= 0.9995) return graded.croppedTo(e);
        // Both pictures are mixed as encoded values, then the mix is converted back once.
        auto mixed = applyFilter("CIMix", {{"inputImage", toKernelSpace(graded)},
                                           {"inputBackgroundImage", toKernelSpace(input)},
                                           {"inputAmount", op.intensity}});
        if (!mixed) return input;
        return fromKernelSpace(*mixed).croppedTo(e);
    }

    Image operator()(const filterop::CropPad& op) const {
        // Positive insets cut and negative ones pad: a width of 100 with left 10 and right -20
        // becomes 110.
        const double left = op.left * scaleX, right = op.right * scaleX, top = op.top * scaleY,
                     bottom = op.bottom * scaleY;
        double w = e.width() - left - right;
        double h = e.height() - top - bottom;
        if (w < 1 || h < 1) return Image::empty();
        // y points up: the bottom inset moves the origin.
        Rect r(e.minX() + left, e.minY() + bottom, w, h);
        Image cut = input.croppedTo(r);
        // Cropping cannot add area, so with a negative inset the padding comes from a clear
        // backing the size of r.
        if (op.left < 0 || op.top < 0 || op.right < 0 || op.bottom < 0)
            cut = cut.compositedOver(transparent(r));
        return cut;
    }

    Image operator()(const filterop::Scroll& op) const {
        double s = (pts - origin).seconds();
        // A time without a numeric value would give a meaningless offset.
        if (!std::isfinite(s)) return input;
        // Positive speeds move the picture left and, with y pointing up, upwards. At speedX 100,
        // scaleX 0.5 and 3 seconds, dx is -150.
        double dx = -op.speedX * scaleX * s;
        double dy = op.speedY * scaleY * s;
        if (op.loop) {
            // The tiling repeats without end at the picture's own size, so only the remainder of
            // the offset matters: -150 over a width of 120 is a shift of -30. The crop makes the
            // result finite again.
            auto tiled = applyFilter(
                "CIAffineTile", {{"inputImage", input}, {"inputTransform", AffineTransform::identity()}});
            if (!tiled) return input;
            return tiled
                ->transformedBy(
                    AffineTransform::translation(std::fmod(dx, e.width()), std::fmod(dy, e.height())))
                .croppedTo(e);
        }
        // What moves out is cut off and the space left behind turns clear, so the extent stays e
        // even after the picture has scrolled away.
        return input.transformedBy(AffineTransform::translation(dx, dy))
            .croppedTo(e)
            .compositedOver(transparent(e));
    }

    Image operator()(const filterop::Blur& op) const {
        // Without the clamp the blur would mix transparency into the borders; the crop to e
        // afterwards removes the endless edges.
        Image clamped = input.clampedToExtent();
        auto out = op.box ? applyFilter("CIBoxBlur", {{"inputImage", clamped},
                                                      {"inputRadius", std::max(length(op.radius), 1.0)}})
                          : applyFilter("CIGaussianBlur",
                                        {{"inputImage", clamped}, {"inputRadius", length(op.radius)}});
        if (!out) return input;
        return out->croppedTo(e);
    }

    Image operator()(const filterop::ImageMask& op) const {
        if (!library) return input;
        const FilterAsset* asset = assets ? assets->find(op.path, true) : nullptr;
        const Image* mask = asset ? asset->mask() : nullptr;
        if (!mask) return input;
        Rect m = mask->extent();
        // The size is divided by below, and an unbounded mask cannot be fitted.
        if (!isFiniteRect(m) || m.width() < 1 || m.height() < 1) return input;
        // Applied from first to last: move the mask to the origin, stretch it, move it onto the
        // picture. Each axis stretches on its own, so a 200 by 100 mask over 400 by 400 scales by
        // 2 and 4.
        AffineTransform fit =
            AffineTransform::translation(-m.minX(), -m.minY())
                .concatenating(AffineTransform::scale(e.width() / m.width(), e.height() / m.height()))
                .concatenating(AffineTransform::translation(e.minX(), e.minY()));
        Image fitted = mask->clampedToExtent().transformedBy(fit).croppedTo(e);
        Image out = library->imageMask->apply(
            e, {toKernelSpace(input), toKernelSpace(fitted), double(op.mode), op.tint, op.opacity});
        return out.isEmpty() ? input : fromKernelSpace(out);
    }

    Image operator()(const filterop::RoundedCorners& op) const {
        // Half the shorter side is the largest radius that fits; beyond it opposite corners would
        // overlap.
        double r = std::min(std::min(e.width(), e.height()) * 0.5, length(op.radius));
        if (!(r > 0)) return input;
        // The coverage of the rounded rectangle scales the pixels; no colour conversion is needed.
        auto coverage = applyFilter("CIRoundedRectangleGenerator",
                                    {{"inputExtent", e}, {"inputRadius", r}, {"inputColor", Color::white()}});
        if (!coverage) return input;
        auto out = applyFilter(
            "CIBlendWithAlphaMask",
            {{"inputImage", input}, {"inputBackgroundImage", Image::empty()}, {"inputMaskImage", *coverage}});
        return out ? out->croppedTo(e) : input;
    }
};

} // namespace

// Keep this list in step with the Apply overloads that use library: a kind left out would not make
// prepare request the kernels ahead of time.
bool FilterChain::needsKernel(FilterKind kind) {
    switch (kind) {
    case FilterKind::chromaKey:
    case FilterKind::colorKey:
    case FilterKind::colorCorrection:
    case FilterKind::sharpen:
    case FilterKind::imageMask:
        return true;
    default:
        return false;
    }
}

// Render thread: builds lazy images only; no lock beyond the kernel library's atomic read.
Image FilterChain::apply(const std::vector<FilterSpec>& filters, const Image& image, MediaTime pts,
                         MediaTime origin, const FilterResources& resources) {
    if (std::none_of(filters.begin(), filters.end(), [](const FilterSpec& f) { return f.enabled; }))
        return image;
    // Read once, so all filters of this pass see the same library, or the same lack of one.
    const FilterKernels::Library* library = FilterKernels::library();
    Image current = image;
    for (const FilterSpec& spec : filters) {
        if (!spec.enabled) continue;
        if (!resources.ops) continue;
        // The id alone is not enough: the table may hold an operation built from other settings of
        // the same filter, so the whole spec is compared too.
        auto built = resources.ops->find(spec.id);
        // Operations are built when the collection is set; a filter without one passes through.
        if (built == resources.ops->end() || !(built->second.spec == spec)) continue;
        if (current.isEmpty()) return Image::empty();
        // Taken anew for each filter, because a crop or padding earlier in the chain changes the
        // extent.
        Rect e = current.extent();
        current = std::visit(Apply{current, e, spec.id, pts, origin, library, resources.assets,
                                   resources.scaleX, resources.scaleY},
                             built->second.op);
        if (current.isEmpty()) return Image::empty();
    }
    // An unbounded result is cut to the extent of the picture first passed in.
    if (!isFiniteRect(current.extent())) current = current.croppedTo(image.extent());
    return current;
}

void FilterChain::prepare(const std::vector<FilterSpec>& filters, const FileResolver& resolve) {
    // The pointer is not used; the call is made for the compilation it starts.
    if (std::any_of(filters.begin(), filters.end(), [](const FilterSpec& f) { return needsKernel(f.kind); }))
        FilterKernels::library();
    for (const FilterSpec& spec : filters)
        FilterRuntime::shared().prepare(spec, resolve);
}

FilterFileStatus FilterChain::fileStatus(const FilterSpec& spec) {
    // A filter without a file reports the default state, notLoaded.
    if (!spec.file) return {};
    return FilterRuntime::shared().status(spec.file->path, spec.kind == FilterKind::imageMask);
}

bool FilterChain::isReady() {
    return FilterKernels::library() != nullptr;
}

// Entries already in into stay unless their id comes up again, so removed filters vanish only if
// the caller starts from an empty table. Should two filters share an id, the later one's entry
// wins, and apply then skips the earlier if its settings differ.
void FilterChain::buildOps(const std::vector<FilterSpec>& filters, const FilterOpTable* previous,
                           FilterOpTable& into) {
    for (const FilterSpec& spec : filters) {
        if (previous) {
            auto found = previous->find(spec.id);
            if (found != previous->end() && found->second.spec == spec) {
                into.insert_or_assign(spec.id, found->second);
                continue;
            }
        }
        into.insert_or_assign(spec.id, BuiltFilter{spec, makeFilterOp(spec)});
    }
}

} // namespace divezuz
