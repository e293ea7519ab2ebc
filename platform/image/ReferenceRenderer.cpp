/*
 * Turns a picture's recipe, a graph of nodes, into pixels by asking the root for its value at each
 * pixel centre and letting every step ask its inputs in turn. An Evaluator is built first for a
 * root and a region, and its constructor rasterises the planned intermediates through renderGrid,
 * which builds an Evaluator of its own for the part below. Evaluation then samples those grids,
 * and leaf grids filled on first use, from one map keyed by node address. Values passed between
 * steps are premultiplied, and y grows upwards. The results leave as float grids, as RGBA or BGRA
 * bytes, or as NV12 planes packed from such bytes.
 */
#include "platform/image/Color.h"
#include "platform/image/ImageLog.h"
#include "platform/image/ImageRenderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

// The reference renderer: every step evaluated per pixel in double precision with the formulas of the
// shader prelude and the generated shaders, and materialised where the GPU materialises. Too slow for
// the studio; the tests hold the other renderers to it. Custom kernels leave their first input
// unchanged here.

namespace divezuz::image_detail {

namespace {

using Rgba = std::array<double, 4>;

/// Pixels of a texture-like leaf: floats, `topDown` rows, optionally sRGB bytes / 255.
struct Grid {
    Box box;
    int width = 0;
    int height = 0;
    // Points into `owned` or at pixels held elsewhere, which must then outlive the grid. Null
    // marks a leaf not filled yet.
    const float* pixels = nullptr;
    // Moving a Grid keeps this buffer's address, so `pixels` stays right; a copied Grid would
    // still point into the one it was copied from.
    std::vector<float> owned;
    bool topDown = false;
    bool encoded = false;
};

// Alpha of zero or less gives all zeros, which avoids the division and drops any colour the pixel
// carried.
Rgba unpremultiply(const Rgba& c) {
    return c[3] > 0 ? Rgba{c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]} : Rgba{};
}
Rgba premultiply(const Rgba& c) {
    return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
}
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// The low edges are inside and the high edges outside, so two boxes that share an edge never both
// claim a position on it.
bool inBox(double x, double y, const Box& b) {
    return x >= b.x0 && y >= b.y0 && x < b.x1 && y < b.y1;
}

// The transfer curve applies to straight colour, so alpha is divided out first and multiplied back
// after: 0.25 at alpha 0.5 is decoded as 0.5, then halved. Quotients above 1 are held at 1.
Rgba decodePremultiplied(const Rgba& c) {
    if (c[3] <= 0) return {};
    Rgba r;
    for (int k = 0; k < 3; ++k)
        r[k] = srgbToLinear(std::min(c[k] / c[3], 1.0)) * c[3];
    r[3] = c[3];
    return r;
}

// GL's bilinear filter with edges clamped.
Rgba sampleGrid(const Grid& g, double x, double y) {
    // An empty box contains no position, so this test also keeps the divisions below from dividing
    // by zero.
    if (!inBox(x, y, g.box)) return {};
    double u = (x - g.box.x0) / (g.box.x1 - g.box.x0), v = (y - g.box.y0) / (g.box.y1 - g.box.y0);
    // Row 0 is the top one here: in a box from 0 to 4 with four rows, y = 3.5 gives v = 0.875,
    // flipped to 0.125, and so row 0.
    if (g.topDown) v = 1.0 - v;
    // Texel centres lie at halves. With four texels over 0 to 4, x = 2.5 gives tx = 2 and reads
    // texel 2 alone, while x = 0 gives -0.5, whose two neighbours, -1 and 0, both clamp to texel
    // 0.
    double tx = u * g.width - 0.5, ty = v * g.height - 0.5;
    double fx0 = std::floor(tx), fy0 = std::floor(ty);
    double fx = tx - fx0, fy = ty - fy0;
    auto at = [&](int ix, int iy, int k) {
        ix = std::clamp(ix, 0, g.width - 1);
        iy = std::clamp(iy, 0, g.height - 1);
        return double(
            g.pixels[(std::size_t(iy) * std::size_t(g.width) + std::size_t(ix)) * 4 + std::size_t(k)]);
    };
    int x0 = int(fx0), y0 = int(fy0);
    Rgba c;
    for (int k = 0; k < 4; ++k) {
        double top = at(x0, y0, k) * (1 - fx) + at(x0 + 1, y0, k) * fx;
        double bottom = at(x0, y0 + 1, k) * (1 - fx) + at(x0 + 1, y0 + 1, k) * fx;
        c[std::size_t(k)] = top * (1 - fy) + bottom * fy;
    }
    // Encoded texels are filtered first and decoded afterwards; the curve is not linear, so the
    // other order would give different values between texels.
    return g.encoded ? decodePremultiplied(c) : c;
}

// Declared ahead because it and Evaluator's constructor call each other, one level of
// intermediates deeper each time.
std::vector<float> renderGrid(const Node& root, const Box& region);

class Evaluator {
public:
    Evaluator(const Node& root, const Box& region) {
        // Each grid is rendered without looking at the others in this map, so the order of the
        // requests does not matter.
        for (const auto& request : planMaterializations(root, region)) {
            Grid g;
            g.box = request.region;
            // The regions must be whole pixels, since a fraction would be cut off here and the
            // grid would no longer match its box.
            g.width = int(request.region.x1 - request.region.x0);
            g.height = int(request.region.y1 - request.region.y0);
            g.owned = renderGrid(*request.node->inputs[0], request.region);
            g.pixels = g.owned.data();
            grids_.emplace(request.node, std::move(g));
        }
    }

    // The value of `n` at a position in its own output coordinates, premultiplied. Nothing is
    // remembered between calls except the grids, so an input used twice is evaluated twice.
    Rgba eval(const Node& n, double x, double y) {
        switch (n.step) {
        case Step::empty:
            return {};
        case Step::constant:
            return {n.values[0], n.values[1], n.values[2], n.values[3]};
        case Step::materialize: {
            // Looked up without inserting: an intermediate that was not planned reads as
            // transparent.
            auto found = grids_.find(&n);
            return found == grids_.end() ? Rgba{} : sampleGrid(found->second, x, y);
        }
        case Step::bitmap: {
            Grid& g = leaf(n);
            if (!g.pixels) {
                const Bitmap& b = *n.bitmap->bitmap;
                g.box = {0, 0, double(b.width), double(b.height)};
                g.width = b.width;
                g.height = b.height;
                g.pixels = n.bitmap->linearPixels().data();
                g.topDown = true;
            }
            return sampleGrid(g, x, y);
        }
        case Step::pixelBuffer: {
            Grid& g = leaf(n);
            if (!g.pixels) {
                const PixelBuffer& b = *n.pixelBuffer->buffer;
                g.box = {0, 0, double(b.width()), double(b.height())};
                g.width = b.width();
                g.height = b.height();
                g.pixels = n.pixelBuffer->linearPixels().data();
                g.topDown = true;
            }
            return sampleGrid(g, x, y);
        }
        case Step::texture: {
            const TextureSource& t = *n.texture;
            if (!t.cpuCopy) return {};
            Grid& g = leaf(n);
            if (!g.pixels) {
                g.box = {0, 0, double(t.width), double(t.height)};
                g.width = t.width;
                g.height = t.height;
                // The bytes become floats from 0 to 1 but stay sRGB encoded, so sampleGrid decodes
                // them after filtering.
                g.owned.assign(t.cpuCopy->pixels.begin(), t.cpuCopy->pixels.end());
                for (auto& v : g.owned)
                    v /= 255.0f;
                g.pixels = g.owned.data();
                g.topDown = true;
                g.encoded = true;
            }
            return sampleGrid(g, x, y);
        }
        case Step::crop:
            return inBox(x, y, n.box) ? eval(*n.inputs[0], x, y) : Rgba{};
        case Step::transform: {
            // Evaluation runs from output to input, so the position goes through the inverse of
            // the transform.
            auto q = n.inverse.apply(x, y);
            return eval(*n.inputs[0], q[0], q[1]);
        }
        case Step::sourceOver: {
            // Outside its extent a picture is transparent, whatever its steps would compute there.
            Rgba t = inBox(x, y, n.inputs[0]->extent) ? eval(*n.inputs[0], x, y) : Rgba{};
            // At full alpha the lower picture adds nothing and its whole subtree is skipped.
            if (t[3] >= 1) return t;
            Rgba b = inBox(x, y, n.inputs[1]->extent) ? eval(*n.inputs[1], x, y) : Rgba{};
            // Alpha comes last in this loop: the colours need the upper picture's own alpha, which
            // the step at k = 3 overwrites.
            for (int k = 0; k < 4; ++k)
                t[std::size_t(k)] += b[std::size_t(k)] * (1 - t[3]);
            return t;
        }
        case Step::clamp: {
            const Box& b = n.box;
            // Positions are held to the centres of the edge pixels: for a box from 0 to 4, -3
            // becomes 0.5 and 9 becomes 3.5. The inner max keeps the upper limit from falling
            // below the lower one in a box under a pixel wide, which std::clamp does not allow.
            double cx = std::clamp(x, b.x0 + 0.5, std::max(b.x1 - 0.5, b.x0 + 0.5));
            double cy = std::clamp(y, b.y0 + 0.5, std::max(b.y1 - 0.5, b.y0 + 0.5));
            return eval(*n.inputs[0], cx, cy);
        }
        case Step::toSRGB:
        case Step::fromSRGB: {
            Rgba c = unpremultiply(eval(*n.inputs[0], x, y));
            for (int k = 0; k < 3; ++k) {
                // Mode 0 limits the colour to 0…1 before the curve; other modes pass values
                // outside that range on to it.
                double v = n.mode == 0 ? clamp01(c[std::size_t(k)]) : c[std::size_t(k)];
                c[std::size_t(k)] = n.step == Step::toSRGB ? linearToSrgb(v) : srgbToLinear(v);
            }
            return premultiply(c);
        }
        case Step::colorMatrix: {
            Rgba c = unpremultiply(eval(*n.inputs[0], x, y)), r;
            for (std::size_t row = 0; row < 4; ++row) {
                // Values 0 to 15 are the matrix row by row and 16 to 19 the offsets. A transparent
                // pixel enters as zeros, so it comes out as the offsets alone and may become
                // visible.
                double v = n.values[16 + row];
                for (std::size_t k = 0; k < 4; ++k)
                    v += c[k] * n.values[row * 4 + k];
                r[row] = v;
            }
            return premultiply(r);
        }
        case Step::colorClamp: {
            Rgba c = unpremultiply(eval(*n.inputs[0], x, y));
            // The first four values are the lower limits and the next four the upper ones. Alpha
            // is limited too, and the colour is then multiplied by the limited alpha.
            for (std::size_t k = 0; k < 4; ++k)
                c[k] = std::clamp(c[k], double(n.values[k]), double(n.values[4 + k]));
            return premultiply(c);
        }
        case Step::blendMask: {
            Rgba m = eval(*n.inputs[2], x, y);
            // Mode 1 takes the mask's alpha, the others its luminance. That is computed from
            // premultiplied colour, so a transparent part of the mask counts as black.
            double k = n.mode == 1 ? m[3] : 0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2];
            // A mask of 1 shows input 0 and a mask of 0 shows input 1.
            return mix(eval(*n.inputs[1], x, y), eval(*n.inputs[0], x, y), k);
        }
        case Step::roundedRect: {
            double cov = roundedCoverage(x, y, n.box, n.values[0]);
            return {n.values[1] * cov, n.values[2] * cov, n.values[3] * cov, n.values[4] * cov};
        }
        case Step::colorCube:
            return cube(n, eval(*n.inputs[0], x, y));
        case Step::mix:
            return mix(eval(*n.inputs[1], x, y), eval(*n.inputs[0], x, y), n.values[0]);
        case Step::tile: {
            auto q = n.inverse.apply(x, y);
            const Box& b = n.box;
            auto wrap = [](double v, double lo, double size) {
                // Floor rather than truncation keeps positions below the tile right: with lo 10
                // and size 4, 7 gives floor(-0.75) = -1 and wraps to 11.
                return lo + (v - lo - size * std::floor((v - lo) / size));
            };
            return eval(*n.inputs[0], wrap(q[0], b.x0, b.x1 - b.x0), wrap(q[1], b.y0, b.y1 - b.y0));
        }
        case Step::blur: {
            // One pass along one axis, across in mode 0 and upwards otherwise. The input is
            // evaluated 2r + 1 times per position, so passes nested without an intermediate
            // between them multiply their cost.
            int r = int(n.values[0]);
            double sigma = n.values[1], total = 0;
            Rgba sum{};
            for (int k = -r; k <= r; ++k) {
                // Without a positive sigma every sample weighs the same, which makes a box blur.
                double w = sigma > 0 ? std::exp(-double(k * k) / (2 * sigma * sigma)) : 1.0;
                Rgba c = n.mode == 0 ? eval(*n.inputs[0], x + k, y) : eval(*n.inputs[0], x, y + k);
                for (std::size_t i = 0; i < 4; ++i)
                    sum[i] += w * c[i];
                total += w;
            }
            for (auto& v : sum)
                v /= total;
            return sum;
        }
        case Step::colorKernel:
        case Step::generalKernel:
            return n.inputs.empty() ? Rgba{} : eval(*n.inputs[0], x, y);
        }
        return {};
    }

private:
    // Inserts an empty grid the first time a node is asked for. References into an unordered_map
    // survive later insertions, so callers may go on using the one they got.
    Grid& leaf(const Node& n) { return grids_[&n]; }

    static Rgba mix(const Rgba& a, const Rgba& b, double t) {
        Rgba r;
        for (std::size_t k = 0; k < 4; ++k)
            r[k] = a[k] * (1 - t) + b[k] * t;
        return r;
    }

    // Coverage comes from the signed distance to the rounded outline, negative inside, ramping
    // over one pixel. For a box from 0 to 10 with radius 2, at mid-height, x = 9.5 gives d = -0.5
    // and coverage 1, x = 10 gives 0.5 and x = 10.5 gives 0.
    static double roundedCoverage(double x, double y, const Box& b, double radius) {
        double hx = (b.x1 - b.x0) / 2, hy = (b.y1 - b.y0) / 2;
        double r = std::clamp(radius, 0.0, std::min(hx, hy));
        double qx = std::fabs(x - (b.x0 + hx)) - hx + r, qy = std::fabs(y - (b.y0 + hy)) - hy + r;
        double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
        return std::clamp(0.5 - d, 0.0, 1.0);
    }

    static Rgba cube(const Node& n, const Rgba& input) {
        Rgba c = unpremultiply(input);
        const CubeSource& cube = *n.cube;
        int dim = cube.dimension;
        double v[3];
        for (int k = 0; k < 3; ++k) {
            double value = n.mode == 1 ? linearToSrgb(clamp01(c[std::size_t(k)])) : c[std::size_t(k)];
            // Scaled to table steps: with dimension 3, 0.75 becomes 1.5, halfway between entries 1
            // and 2.
            v[k] = clamp01(value) * (dim - 1);
        }
        int i0[3];
        double f[3];
        for (int k = 0; k < 3; ++k) {
            i0[k] = std::min(int(std::floor(v[k])), dim - 1);
            f[k] = v[k] - i0[k];
        }
        Rgba out{};
        // Bit k of `corner` picks the upper neighbour on axis k, so corner 5 is upper in red and
        // blue. The eight weights add up to 1.
        for (int corner = 0; corner < 8; ++corner) {
            double w = 1;
            int idx[3];
            for (int k = 0; k < 3; ++k) {
                bool high = (corner >> k) & 1;
                // At a value of exactly 1 the upper neighbour would lie past the table; it is held
                // to the last entry, where its weight is 0.
                idx[k] = std::min(i0[k] + (high ? 1 : 0), dim - 1);
                w *= high ? f[k] : 1 - f[k];
            }
            // Red varies fastest in the table and blue slowest.
            std::size_t at =
                ((std::size_t(idx[2]) * std::size_t(dim) + std::size_t(idx[1])) * std::size_t(dim) +
                 std::size_t(idx[0])) *
                4;
            for (std::size_t k = 0; k < 4; ++k)
                out[k] += w * cube.data[at + k];
        }
        // Interpolation happens between encoded entries in this mode, and only the blended result
        // is decoded.
        if (n.mode == 1)
            for (std::size_t k = 0; k < 3; ++k)
                out[k] = srgbToLinear(out[k]);
        out[3] *= c[3];
        return premultiply(out);
    }

    // Keys are node addresses, so the recipe must stay alive and in place as long as the
    // Evaluator.
    std::unordered_map<const Node*, Grid> grids_;
};

/// Working-space floats over `region` (whole pixels), rows from the bottom.
std::vector<float> renderGrid(const Node& root, const Box& region) {
    int w = int(region.x1 - region.x0), h = int(region.y1 - region.y0);
    std::vector<float> out(std::size_t(w) * std::size_t(h) * 4);
    Evaluator evaluator(root, region);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            Rgba c = evaluator.eval(root, region.x0 + i + 0.5, region.y0 + j + 0.5);
            for (std::size_t k = 0; k < 4; ++k)
                out[(std::size_t(j) * std::size_t(w) + std::size_t(i)) * 4 + k] = float(c[k]);
        }
    return out;
}

std::uint8_t toByte(double v) {
    // Clamping first keeps the rounded value within a byte; halves round up, so 0.5 gives 127.5
    // and then 128.
    return std::uint8_t(std::lround(clamp01(v) * 255.0));
}

} // namespace

// Writes rows from the top, `bytesPerRow` apart, so `destination` must have room for a full row of
// pixels at each step.
void referenceRenderBytes(const Node& root, const Box& bounds, OutputOptions options,
                          std::uint8_t* destination, std::size_t bytesPerRow) {
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    if (w <= 0 || h <= 0 || !bounds.isFinite()) return;
    Evaluator evaluator(root, bounds);
    for (int row = 0; row < h; ++row) {
        std::uint8_t* out = destination + std::size_t(row) * bytesPerRow;
        for (int i = 0; i < w; ++i) {
            Rgba c = unpremultiply(evaluator.eval(root, bounds.x0 + i + 0.5, bounds.y1 - row - 0.5));
            double a = clamp01(c[3]);
            double v[3];
            for (std::size_t k = 0; k < 3; ++k)
                v[k] = options.linear ? clamp01(c[k]) : linearToSrgb(clamp01(c[k]));
            // Alpha is multiplied in after encoding: white at alpha 0.5 gives 128 in every
            // channel, where encoding the premultiplied 0.5 would give about 188.
            std::uint8_t r = toByte(v[0] * a), g = toByte(v[1] * a), b = toByte(v[2] * a), al = toByte(a);
            std::uint8_t* px = out + std::size_t(i) * 4;
            px[0] = options.bgra ? b : r;
            px[1] = g;
            px[2] = options.bgra ? r : b;
            px[3] = al;
        }
    }
}

// `buffer` must be no larger than `bounds`, since packNV12 takes its size from the buffer and
// reads that many pixels.
void referenceRenderNV12(const Node& root, const Box& bounds, bool linear, PixelBuffer& buffer) {
    int w = int(bounds.x1 - bounds.x0), h = int(bounds.y1 - bounds.y0);
    if (w <= 0 || h <= 0 || !bounds.isFinite()) return;
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
    referenceRenderBytes(root, bounds, OutputOptions{linear, false}, rgba.data(), std::size_t(w) * 4);
    packNV12(rgba.data(), std::size_t(w) * 4, buffer);
}

// Packs BT.709 video range. Alpha is not read, so premultiplied input comes out as if drawn over
// black.
void packNV12(const std::uint8_t* rgba, std::size_t rgbaBytesPerRow, PixelBuffer& buffer) {
    const double kr = 0.2126, kg = 0.7152, kb = 0.0722;
    int w = buffer.width(), h = buffer.height();
    auto px = [&](int x, int y, int k) {
        // Repeats the last column and row for odd sizes: at width 5 the third chroma sample reads
        // columns 4 and 5, and 5 becomes 4.
        x = std::min(x, w - 1);
        y = std::min(y, h - 1);
        return rgba[std::size_t(y) * rgbaBytesPerRow + std::size_t(x) * 4 + std::size_t(k)] / 255.0;
    };
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = buffer.baseAddress(0) + std::size_t(y) * buffer.bytesPerRow(0);
        // The weights add up to 1, so luma runs from 16 for black to 235 for white and needs no
        // clamp.
        for (int x = 0; x < w; ++x)
            row[x] = std::uint8_t(
                std::lround(16 + 219 * (kr * px(x, y, 0) + kg * px(x, y, 1) + kb * px(x, y, 2))));
    }
    for (int cy = 0; cy < buffer.planeHeight(1); ++cy) {
        std::uint8_t* row = buffer.baseAddress(1) + std::size_t(cy) * buffer.bytesPerRow(1);
        for (int cx = 0; cx < (w + 1) / 2; ++cx) {
            double c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = (px(2 * cx, 2 * cy, k) + px(2 * cx + 1, 2 * cy, k) + px(2 * cx, 2 * cy + 1, k) +
                        px(2 * cx + 1, 2 * cy + 1, k)) /
                       4;
            // Chroma is taken from the mean of each two-by-two block, so it needs the luma of that
            // mean, not of a single pixel.
            double y = kr * c[0] + kg * c[1] + kb * c[2];
            // Blue difference comes first, then red. The divisors are 2(1 - kb) and 2(1 - kr),
            // which bring each difference to ±0.5: grey gives 128, and pure red gives 128 + 224 ×
            // 0.5 = 240 in the second byte.
            row[2 * cx] = std::uint8_t(std::lround(std::clamp(128 + 224 * (c[2] - y) / 1.8556, 0.0, 255.0)));
            row[2 * cx + 1] =
                std::uint8_t(std::lround(std::clamp(128 + 224 * (c[0] - y) / 1.5748, 0.0, 255.0)));
        }
    }
}

} // namespace divezuz::image_detail
