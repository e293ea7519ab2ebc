/*
 * Builds recipe nodes for the named filters and for pictures kept between renders; no pixels are
 * computed here. A filter name picks a branch that reads its inputs with defaults, works out the
 * result's extent, and packs its parameters into a node pointing at the input nodes. Blurs chain
 * several nodes, and colour cubes go through a process-wide table so that frames using the same
 * data share one source. Two atomic counters number kept pictures and their streams.
 */
#include "platform/image/ImageFilters.h"

#include "platform/image/ImageRecipe.h"
#include "platform/image/ImageRectConversion.h"
#include "platform/image/ImageRenderer.h"

#include <atomic>
#include <cmath>
#include <unordered_map>

namespace divezuz {

using namespace image_detail;

namespace {

// Typed lookup over the caller's list. It holds a reference, so the list must outlive it.
class Inputs {
public:
    explicit Inputs(const FilterInputs& inputs) : inputs_(inputs) {}

    // An entry must match in both name and type. One with the right name but another type is
    // passed over as if missing, so the filter's default applies; among several matches the first
    // wins.
    template <typename T> std::optional<T> get(std::string_view key) const {
        for (const auto& [name, value] : inputs_)
            if (name == key)
                if (auto v = std::get_if<T>(&value)) return *v;
        return std::nullopt;
    }
    double number(std::string_view key, double fallback) const { return get<double>(key).value_or(fallback); }
    Vector4 vector(std::string_view key, Vector4 fallback) const {
        return get<Vector4>(key).value_or(fallback);
    }

private:
    const FilterInputs& inputs_;
};

// Shares one CubeSource among the nodes made from the same vector, recognised by its address
// rather than its contents. The table holds weak pointers, so a source lives only as long as
// something outside the table uses it. The lock covers the whole lookup and fill, so two threads
// asking at once get the same source.
std::shared_ptr<CubeSource> cubeSourceFor(const CubeData& data, int dimension) {
    // Operations keep their cube data for many frames: one GPU upload per table.
    static std::mutex mutex;
    static std::unordered_map<const std::vector<float>*, std::weak_ptr<CubeSource>> cache;
    std::lock_guard lock(mutex);
    // Expired entries are swept on every call, which keeps the table from growing as cubes come
    // and go.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.expired() ? cache.erase(it) : std::next(it);
    auto& slot = cache[data.get()];
    if (auto existing = slot.lock(); existing && existing->dimension == dimension) return existing;
    auto source = std::make_shared<CubeSource>();
    source->dimension = dimension;
    source->data = *data;
    slot = source;
    return source;
}

NodeRef materialized(const NodeRef& input) {
    return makeNode(Step::materialize, input->extent, {input});
}

// Builds a separable blur: a horizontal pass, then a vertical one over its result. A radius that
// is zero, negative or NaN returns the image unchanged, as does a box radius that rounds to 0,
// such as 0.4.
std::optional<Image> blur(const Image& image, double radius, bool gaussian) {
    if (image.isEmpty()) return image;
    if (!(radius > 0)) return image;
    double sigma = gaussian ? radius : 0;
    // A Gaussian reaches three sigmas, so radius 10 gives 30 taps; a box blur of radius 10 gives
    // 10.
    int taps = gaussian ? int(std::ceil(3 * sigma)) : int(std::lround(radius));
    if (taps < 1) return image;
    if (taps > 1000) taps = 1000;
    NodeRef current = image.node();
    for (int mode = 0; mode < 2; ++mode) {
        // Each pass widens the extent along its own axis only, by the taps, to make room for the
        // colour that spreads past the edges.
        Box extent = mode == 0 ? current->extent.outset(taps, 0) : current->extent.outset(0, taps);
        // The input is put in an intermediate because a pass reads many pixels of it; without
        // that, the second pass would have no stored result of the first to sample.
        auto pass = makeNode(Step::blur, extent, {materialized(current)});
        pass->mode = mode;
        pass->values = {float(taps), float(sigma)};
        current = pass;
    }
    return Image(current);
}

// Flattens the vectors in the order given, so the colour matrix becomes 20 floats: the R, G, B and
// A vectors, then the bias.
std::vector<float> floats(std::initializer_list<Vector4> vectors) {
    std::vector<float> out;
    for (const auto& v : vectors)
        for (double x : v)
            out.push_back(float(x));
    return out;
}

} // namespace

std::optional<Image> applyFilter(std::string_view name, const FilterInputs& list) {
    Inputs in(list);
    auto image = in.get<Image>("inputImage");

    // Handled before the input image is required, because a generator draws from its parameters
    // alone.
    if (name == "CIRoundedRectangleGenerator") {
        Rect rect = in.get<Rect>("inputExtent").value_or(Rect(0, 0, 100, 100));
        Box box = toBox(rect);
        if (box.isEmpty() || !box.isFinite()) return std::nullopt;
        Color color = in.get<Color>("inputColor").value_or(Color::white());
        Image c = Image::constant(color);
        auto node = makeNode(Step::roundedRect, box);
        node->box = box;
        node->values = {float(in.number("inputRadius", 10))};
        // The values are the radius followed by the colour in the form a constant picture stores
        // it, taken from such a picture so that both agree.
        node->values.insert(node->values.end(), c.node()->values.begin(), c.node()->values.end());
        return Image(node);
    }
    if (!image) return std::nullopt;
    const NodeRef& input = image->node();

    if (name == "CIColorMatrix") {
        auto node = makeNode(Step::colorMatrix, input->extent, {input});
        node->values =
            floats({in.vector("inputRVector", {1, 0, 0, 0}), in.vector("inputGVector", {0, 1, 0, 0}),
                    in.vector("inputBVector", {0, 0, 1, 0}), in.vector("inputAVector", {0, 0, 0, 1}),
                    in.vector("inputBiasVector", {0, 0, 0, 0})});
        return Image(node);
    }
    if (name == "CIColorClamp") {
        auto node = makeNode(Step::colorClamp, input->extent, {input});
        node->values = floats(
            {in.vector("inputMinComponents", {0, 0, 0, 0}), in.vector("inputMaxComponents", {1, 1, 1, 1})});
        return Image(node);
    }
    if (name == "CIBlendWithMask" || name == "CIBlendWithAlphaMask") {
        Image background = in.get<Image>("inputBackgroundImage").value_or(Image());
        Image mask = in.get<Image>("inputMaskImage").value_or(Image());
        // The image shows only where the mask reaches, while the background shows everywhere it
        // exists. Along x, an image over 0–100, a mask over 40–200 and a background over 0–60 give
        // 40–100, then 0–100.
        Box extent = input->extent.intersect(mask.node()->extent).unite(background.node()->extent);
        auto node = makeNode(Step::blendMask, extent, {input, background.node(), mask.node()});
        node->mode = name == "CIBlendWithAlphaMask" ? 1 : 0;
        return Image(node);
    }
    if (name == "CIColorCube" || name == "CIColorCubeWithColorSpace") {
        int dimension = int(in.number("inputCubeDimension", 2));
        auto data = in.get<CubeData>("inputCubeData");
        // The table must hold exactly dimension³ × 4 floats, so a dimension of 33 needs 143,748;
        // any other size is refused before a node is made.
        if (dimension < 2 || dimension > 128 || !data || !*data ||
            (*data)->size() != std::size_t(dimension) * std::size_t(dimension) * std::size_t(dimension) * 4)
            return std::nullopt;
        auto node = makeNode(Step::colorCube, input->extent, {input});
        node->cube = cubeSourceFor(*data, dimension);
        node->mode = 0;
        if (name == "CIColorCubeWithColorSpace") {
            ColorSpace space = in.get<ColorSpace>("inputColorSpace").value_or(ColorSpace::linearSRGB);
            // Mode 0 stands for a cube indexed in the working space; both sRGB encodings share
            // mode 1.
            node->mode = space == ColorSpace::linearSRGB ? 0 : 1;
        }
        return Image(node);
    }
    if (name == "CIMix" || name == "CIDissolveTransition") {
        bool dissolve = name == "CIDissolveTransition";
        Image other = in.get<Image>(dissolve ? "inputTargetImage" : "inputBackgroundImage").value_or(Image());
        // The defaults leave the input image showing: a dissolve at time 0 has not started, and a
        // mix at amount 1 is all image.
        double amount = dissolve ? in.number("inputTime", 0) : in.number("inputAmount", 1);
        // A dissolve shows the target by `time`; a mix shows the image by `amount` over the background.
        NodeRef shown = dissolve ? other.node() : input;
        NodeRef under = dissolve ? input : other.node();
        auto node = makeNode(Step::mix, input->extent.unite(other.node()->extent), {shown, under});
        node->values = {float(std::clamp(amount, 0.0, 1.0))};
        return Image(node);
    }
    if (name == "CIBoxBlur") return blur(*image, in.number("inputRadius", 10), false);
    if (name == "CIGaussianBlur") return blur(*image, in.number("inputRadius", 10), true);
    if (name == "CIAffineTile") {
        // Tiling needs a finite, non-empty cell to repeat.
        if (image->isEmpty() || !input->extent.isFinite()) return std::nullopt;
        AffineTransform t = in.get<AffineTransform>("inputTransform").value_or(AffineTransform::identity());
        auto node = makeNode(Step::tile, Box::infinite(), {input});
        node->affine = Affine{t.a, t.b, t.c, t.d, t.tx, t.ty};
        node->inverse = node->affine.inverted();
        // The result's extent is infinite, so the cell being repeated has to be recorded
        // separately.
        node->box = input->extent;
        return Image(node);
    }
    return std::nullopt;
}

// Empty and unbounded pictures come back as they are, since no finite intermediate could hold
// them. Each other call takes a fresh number, so keeping the same image twice makes two distinct
// kept pictures; hold on to the returned image to reuse it.
Image keptPicture(const Image& image, std::uint64_t stream) {
    const NodeRef& input = image.node();
    if (!input || input->extent.isEmpty() || !input->extent.isFinite()) return image;
    static std::atomic<std::uint64_t> serial{0};
    auto node = makeNode(Step::materialize, input->extent, {input});
    // Numbers start at 1. Relaxed order is enough because only uniqueness matters, not the order
    // seen between threads.
    node->kept = serial.fetch_add(1, std::memory_order_relaxed) + 1;
    node->stream = stream;
    return Image(node);
}

bool keptWhole(const Image& image) {
    const NodeRef& node = image.node();
    return node && image_detail::cpuHoldsKept(*node);
}

// Counts separately from the kept pictures and starts at 1, so a new stream never equals the
// default `stream` of 0.
std::uint64_t newKeptStream() {
    static std::atomic<std::uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace divezuz
