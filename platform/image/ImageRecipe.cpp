#include "platform/image/ImageRecipe.h"

#include "platform/image/Color.h"
#include "platform/image/GpuDevice.h"

#include <algorithm>
#include <cmath>

namespace divezuz::image_detail {

bool Box::isFinite() const {
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

Box Box::intersect(const Box& o) const {
    Box r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.isEmpty() ? Box{} : r;
}

Box Box::unite(const Box& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Box Box::integral() const {
    if (isEmpty()) return {};
    // A hair of tolerance keeps rectangles that are whole numbers up to rounding from growing a pixel.
    constexpr double eps = 1e-6;
    return {std::floor(x0 + eps), std::floor(y0 + eps), std::ceil(x1 - eps), std::ceil(y1 - eps)};
}

Affine Affine::inverted() const {
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return *this;
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

Box Affine::map(const Box& box) const {
    if (box.isEmpty()) return {};
    if (!box.isFinite()) {
        // Only axis-aligned scales and translations keep a half-infinite box finite on some side.
        if (b == 0 && c == 0) {
            auto fx = [&](double v) { return std::isfinite(v) ? a * v + tx : (a < 0 ? -v : v); };
            auto fy = [&](double v) { return std::isfinite(v) ? d * v + ty : (d < 0 ? -v : v); };
            double x0 = fx(box.x0), x1 = fx(box.x1), y0 = fy(box.y0), y1 = fy(box.y1);
            return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        }
        return Box::infinite();
    }
    auto p0 = apply(box.x0, box.y0), p1 = apply(box.x1, box.y0), p2 = apply(box.x0, box.y1),
         p3 = apply(box.x1, box.y1);
    return {std::min({p0[0], p1[0], p2[0], p3[0]}), std::min({p0[1], p1[1], p2[1], p3[1]}),
            std::max({p0[0], p1[0], p2[0], p3[0]}), std::max({p0[1], p1[1], p2[1], p3[1]})};
}

std::shared_ptr<Node> makeNode(Step step, Box extent, std::vector<NodeRef> inputs) {
    auto node = std::make_shared<Node>();
    node->step = step;
    node->extent = extent;
    node->inputs = std::move(inputs);
    return node;
}

Box inputRegion(const Node& node, std::size_t input, const Box& region) {
    switch (node.step) {
    case Step::crop:
        return region.intersect(node.box);
    case Step::transform:
        // Bilinear sampling reaches one pixel further.
        return node.inverse.map(region).outset(1, 1);
    case Step::clamp: {
        const Box& e = node.box;
        auto cl = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
        return Box{cl(region.x0, e.x0, e.x1 - 1), cl(region.y0, e.y0, e.y1 - 1),
                   cl(region.x1, e.x0 + 1, e.x1), cl(region.y1, e.y0 + 1, e.y1)}
            .intersect(e);
    }
    case Step::tile:
        return node.box;
    case Step::blur: {
        double reach = node.values[0] + 1;
        return node.mode == 0 ? region.outset(reach, 0) : region.outset(0, reach);
    }
    case Step::generalKernel:
        return node.roi ? node.roi(int(input), region) : region;
    default:
        return region;
    }
}

std::vector<Box> inputRegions(const Node& node, const Box& region) {
    std::vector<Box> regions;
    regions.reserve(node.inputs.size());
    for (std::size_t i = 0; i < node.inputs.size(); ++i)
        regions.push_back(inputRegion(node, i, region));
    return regions;
}

namespace {

// A frame holds a handful of materialisations: a search of the list beats a hash map, and allocates
// nothing once the caller's list has grown to the frame's size.
void plan(const Node& node, const Box& region, std::vector<MaterializeRequest>& out) {
    if (region.isEmpty()) return;
    if (node.step == Step::materialize) {
        Box wanted = region.intersect(node.inputs[0]->extent).integral();
        if (wanted.isEmpty()) return;
        for (auto& request : out)
            if (request.node == &node) {
                request.region = request.region.unite(wanted);
                return;
            }
        out.push_back({&node, wanted});
        return;
    }
    for (std::size_t i = 0; i < node.inputs.size(); ++i)
        plan(*node.inputs[i], inputRegion(node, i, region), out);
}

} // namespace

void planMaterializations(const Node& root, const Box& region, std::vector<MaterializeRequest>& out) {
    out.clear();
    plan(root, region, out);
}

std::vector<MaterializeRequest> planMaterializations(const Node& root, const Box& region) {
    std::vector<MaterializeRequest> out;
    plan(root, region, out);
    return out;
}

BitmapSource::~BitmapSource() {
    releaseSharedTexture(texture);
}

const std::vector<float>& BitmapSource::linearPixels() {
    std::call_once(linearOnce, [this] {
        std::array<float, 256> decode{};
        for (int i = 0; i < 256; ++i)
            decode[std::size_t(i)] = float(srgbToLinear(i / 255.0));
        const auto& px = bitmap->pixels;
        linear.resize(px.size());
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
            float alpha = px[i + 3] / 255.0f;
            for (std::size_t k = 0; k < 3; ++k) {
                // Stored premultiplied in the encoded space: unpremultiply, decode, premultiply.
                float straight = alpha > 0 ? std::min(px[i + k] / 255.0f / alpha, 1.0f) : 0.0f;
                float lin = alpha > 0 ? float(srgbToLinear(straight)) : 0.0f;
                if (px[i + 3] == 255) lin = decode[px[i + k]];
                linear[i + k] = lin * alpha;
            }
            linear[i + 3] = alpha;
        }
    });
    return linear;
}

std::array<double, 3> videoRangeToRGB(int y, int cb, int cr) {
    const double luma = (y - 16) / 219.0;
    const double blue = (cb - 128) / 224.0;
    const double red = (cr - 128) / 224.0;
    // BT.709: Kr 0.2126, Kb 0.0722.
    return {std::clamp(luma + 1.5748 * red, 0.0, 1.0),
            std::clamp(luma - 0.187324 * blue - 0.468124 * red, 0.0, 1.0),
            std::clamp(luma + 1.8556 * blue, 0.0, 1.0)};
}

PixelBufferSource::~PixelBufferSource() {
    releaseSharedTexture(texture);
}

const std::vector<float>& PixelBufferSource::linearPixels() {
    std::call_once(linearOnce, [this] {
        const PixelBuffer& b = *buffer;
        const int w = b.width(), h = b.height();
        linear.resize(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = b.baseAddress(0) + std::size_t(y) * b.bytesPerRow(0);
            const std::uint8_t* chroma = b.format() == PixelFormat::nv12VideoRange
                                             ? b.baseAddress(1) + std::size_t(y / 2) * b.bytesPerRow(1)
                                             : nullptr;
            for (int x = 0; x < w; ++x) {
                float* out = linear.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                if (chroma) {
                    const auto rgb = videoRangeToRGB(row[x], chroma[2 * (x / 2)], chroma[2 * (x / 2) + 1]);
                    for (int k = 0; k < 3; ++k)
                        out[k] = float(srgbToLinear(rgb[std::size_t(k)]));
                    out[3] = 1;
                } else {
                    const std::uint8_t* px = row + 4 * x; // B, G, R, A, premultiplied
                    const float alpha = px[3] / 255.0f;
                    const std::uint8_t rgb[3] = {px[2], px[1], px[0]};
                    for (int k = 0; k < 3; ++k) {
                        const float straight = alpha > 0 ? std::min(rgb[k] / 255.0f / alpha, 1.0f) : 0.0f;
                        out[k] = alpha > 0 ? float(srgbToLinear(straight)) * alpha : 0.0f;
                    }
                    out[3] = alpha;
                }
            }
        }
    });
    return linear;
}

TextureSource::~TextureSource() {
    if (owned) releaseSharedTexture(texture);
}

CubeSource::~CubeSource() {
    releaseSharedTexture(texture);
}

} // namespace divezuz::image_detail
