#include "VavirAzozuzOda/compositor/LumaMasks.h"

#include "platform/image/ImageKernel.h"
#include "platform/image/ImageRecipe.h"
#include "platform/image/RasterVector.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace divezuz {
namespace {

std::mutex g_mutex;
std::map<std::string, Image>& cache() {
    static std::map<std::string, Image> masks;
    return masks;
}

double value(LumaPattern pattern, double x, double y) {
    switch (pattern) {
    case LumaPattern::linearLeft:
        return x;
    case LumaPattern::linearRight:
        return 1 - x;
    case LumaPattern::linearTop:
        return y;
    case LumaPattern::linearBottom:
        return 1 - y;
    case LumaPattern::diagonal:
        return (x + y) / 2;
    case LumaPattern::radial:
        return std::min(1.0, std::hypot(x - 0.5, y - 0.5) / std::hypot(0.5, 0.5));
    case LumaPattern::diamond:
        return std::min(1.0, std::abs(x - 0.5) + std::abs(y - 0.5));
    case LumaPattern::barnDoor:
        return 1 - 2 * std::abs(x - 0.5);
    case LumaPattern::clock: {
        double a = std::atan2(x - 0.5, 0.5 - y) / (2 * std::numbers::pi);
        return a < 0 ? a + 1 : a;
    }
    }
    return 0;
}

// The mask's values as they are encoded (its grid's bytes), read between texel centres as a picture is
// scaled, each made the matte's weight.
constexpr const char* kMatteSource = R"(
vec4 rurezovLumaMatte(vec2 d, vec2 scale, vec2 ramp) {
    float k = clamp(ramp.x - ramp.y * src0(d * scale).r, 0.0, 1.0);
    return vec4(k, k, k, 1.0);
}
)";

// Render threads: no allocation, lock or log. Only the grey's first channel is read. A span along one
// row whose ends both lie inside the grid reads the same two grid rows throughout, with the weights
// interior() gives each pixel; any other span goes pixel by pixel through the sampler.
void matteForm(const KernelSampler& source, const std::array<float, 4>* values, const float* xs,
               const float* ys, int count, float* out) {
    using image_detail::F4;
    using image_detail::splat;
    const float sx = values[0][0], sy = values[0][1], bias = values[1][0], slope = values[1][1];
    const KernelSampler::Grid* grid = source.grid(0);
    auto put = [&](int i, float k) {
        float* o = out + std::size_t(i) * 4;
        o[0] = o[1] = o[2] = k;
        o[3] = 1;
    };
    const bool row = count > 0 && ys[0] == ys[count - 1] && xs[0] <= xs[count - 1];
    if (!grid || !row || !grid->coversInterior(xs[0] * sx, ys[0] * sy, 0.0f) ||
        !grid->coversInterior(xs[count - 1] * sx, ys[0] * sy, 0.0f)) {
        for (int i = 0; i < count; ++i)
            put(i, std::clamp(bias - slope * source(0, xs[i] * sx, ys[i] * sy)[0], 0.0f, 1.0f));
        return;
    }
    // As interior() reads it, for the one channel.
    const float ty = float(ys[0] * sy - grid->y0) - 0.5f;
    const int iy = int(ty);
    const F4 fy = splat(ty - float(iy)), one = splat(1);
    const float* above = grid->pixels + std::size_t(iy) * std::size_t(grid->width) * 4;
    const float* below = above + std::size_t(grid->width) * 4;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        F4 a, b, c, d, fx;
        for (int j = 0; j < 4; ++j) {
            const float tx = float(xs[i + j] * sx - grid->x0) - 0.5f;
            const int ix = int(tx);
            fx[j] = tx - float(ix);
            const std::size_t at = std::size_t(ix) * 4;
            a[j] = above[at], b[j] = above[at + 4], c[j] = below[at], d[j] = below[at + 4];
        }
        const F4 v = (a * (one - fx) + b * fx) * (one - fy) + (c * (one - fx) + d * fx) * fy;
        const F4 k = image_detail::clamped(splat(bias) - splat(slope) * v, splat(0), one);
        for (int j = 0; j < 4; ++j)
            put(i + j, k[j]);
    }
    for (; i < count; ++i)
        put(i, std::clamp(bias - slope * source(0, xs[i] * sx, ys[i] * sy)[0], 0.0f, 1.0f));
}

/// Made once, on the first mask: a transition's start, never the frame path.
const std::shared_ptr<ImageKernel>& matteKernel() {
    static const std::shared_ptr<ImageKernel> kernel = [] {
        auto made = ImageKernel::make(ImageKernel::Kind::general, "rurezovLumaMatte", kMatteSource,
                                      CpuKernelForm{nullptr, matteForm});
        return made ? *made : nullptr;
    }();
    return kernel;
}

} // namespace

std::string LumaMasks::key(LumaPattern pattern, double width, double height, bool invert) {
    return fmt::format("{}-{}x{}-{}", toString(pattern), std::int64_t(width), std::int64_t(height),
                       invert ? "true" : "false");
}

Bitmap LumaMasks::grid(LumaPattern pattern, double width, double height, bool invert) {
    int cols = std::max(2, int(std::clamp(width, 0.0, 1e6) / 4));
    int rows = std::max(2, int(std::clamp(height, 0.0, 1e6) / 4));
    Bitmap grid(cols, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            double v = value(pattern, (j + 0.5) / cols, (i + 0.5) / rows);
            if (invert) v = 1 - v;
            auto byte =
                std::isnan(v) ? std::uint8_t(0) : std::uint8_t(std::clamp(std::round(v * 255), 0.0, 255.0));
            std::uint8_t* p = grid.pixel(j, i);
            p[0] = p[1] = p[2] = byte;
            p[3] = 255;
        }
    return grid;
}

Image LumaMasks::mask(LumaPattern pattern, double width, double height, bool invert) {
    matteKernel();
    std::string k = key(pattern, width, height, invert);
    {
        std::lock_guard lock(g_mutex);
        if (auto found = cache().find(k); found != cache().end()) return found->second;
    }
    Image made = Image::fromBitmap(std::make_shared<const Bitmap>(grid(pattern, width, height, invert)));
    std::lock_guard lock(g_mutex);
    cache()[k] = made;
    return made;
}

std::size_t LumaMasks::count() {
    std::lock_guard lock(g_mutex);
    return cache().size();
}

std::optional<Image> LumaMasks::matte(const Image& grid, Size canvas, double bias, double slope) {
    const auto& kernel = matteKernel();
    Rect g = grid.extent();
    if (!kernel || g.isNull() || !(g.width() > 0 && g.height() > 0 && g.width() < 1e9 && g.height() < 1e9) ||
        !(canvas.width > 0 && canvas.height > 0))
        return std::nullopt;
    const double sx = g.width() / canvas.width, sy = g.height() / canvas.height;
    // Edge values repeat outward; each pixel reads the grid texels around its place on it.
    Image values = grid.clampedToExtent().matchedFromWorkingSpace(ColorSpace::sRGB);
    auto roi = [sx, sy](int, const Rect& r) {
        return Rect(r.minX() * sx - 1, r.minY() * sy - 1, r.width() * sx + 2, r.height() * sy + 2);
    };
    Image out = kernel->apply(Rect(0, 0, canvas.width, canvas.height), roi,
                              {values, std::array<double, 2>{sx, sy}, std::array<double, 2>{bias, slope}});
    if (out.isEmpty()) return std::nullopt;
    return out;
}

namespace {

/// The grid's own bytes when it is a picture of them placed at the origin.
const Bitmap* gridBytes(const Image& grid) {
    const auto& node = grid.node();
    const Rect g = grid.extent();
    if (node->step != image_detail::Step::bitmap || !node->bitmap || !node->bitmap->bitmap || g.minX() != 0 ||
        g.minY() != 0)
        return nullptr;
    return node->bitmap->bitmap.get();
}

} // namespace

// Render thread: reads the bytes of the grid's own bitmap, which never change.
Rect LumaMasks::reach(const Image& grid, Size canvas, double low, double high) {
    const Rect whole(0, 0, canvas.width, canvas.height);
    const Bitmap* found = gridBytes(grid);
    if (!found) return whole;
    const Bitmap& bytes = *found;
    // A code either side: the values the frame reads come back from the working space.
    const double lo = low * 255 - 1, hi = high * 255 + 1;
    int x0 = bytes.width, x1 = -1, top = bytes.height, bottom = -1;
    for (int y = 0; y < bytes.height; ++y)
        for (int x = 0; x < bytes.width; ++x) {
            const double v = bytes.pixel(x, y)[0];
            if (!(v > lo && v < hi)) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (x1 < 0) return Rect::null();
    // Rows of the bitmap run from the top; the picture's y runs up.
    const double sx = canvas.width / bytes.width, sy = canvas.height / bytes.height;
    const Rect texels(x0 - 1, bytes.height - bottom - 2, x1 - x0 + 3, bottom - top + 3);
    return Rect(texels.minX() * sx, texels.minY() * sy, texels.width() * sx, texels.height() * sy)
        .intersection(whole);
}

// Render thread: as reach, on the stack alone.
Rect LumaMasks::within(const Image& grid, Size canvas, double low, double high) {
    constexpr int kWidest = 4096;
    const Bitmap* found = gridBytes(grid);
    if (!found || found->width > kWidest || found->width < 1 || found->height < 1 ||
        !(canvas.width > 0 && canvas.height > 0))
        return Rect::null();
    const Bitmap& bytes = *found;
    const int w = bytes.width, h = bytes.height;
    // A code inside either end: the values the frame reads come back from the working space.
    const double lo = low * 255 + 1, hi = high * 255 - 1;
    // A pixel reads the texel its centre lies on and the next one towards its centre on either axis:
    // it surely holds such values when that texel and the eight around it do (the grid's edge repeats
    // outward). Per row, runs[x] counts the rows down to this one whose texels qualify so at column x.
    std::array<std::array<std::uint8_t, kWidest>, 3> across;
    std::array<std::uint8_t, kWidest> inside;
    std::array<int, kWidest> runs{};
    std::array<int, kWidest + 1> open{};
    auto rowAcross = [&](int y) {
        const std::uint8_t* row = bytes.pixel(0, y);
        for (std::size_t x = 0; x < std::size_t(w); ++x) {
            const double v = row[x * 4];
            inside[x] = v >= lo && v <= hi;
        }
        auto& into = across[std::size_t(y % 3)];
        for (int x = 0; x < w; ++x)
            into[std::size_t(x)] = inside[std::size_t(std::max(0, x - 1))] && inside[std::size_t(x)] &&
                                   inside[std::size_t(std::min(w - 1, x + 1))];
    };
    rowAcross(0);
    long best = 0;
    int bx0 = 0, bx1 = -1, by0 = 0, by1 = -1;
    for (int y = 0; y < h; ++y) {
        if (y + 1 < h) rowAcross(y + 1);
        const auto& above = across[std::size_t(std::max(0, y - 1) % 3)];
        const auto& at = across[std::size_t(y % 3)];
        const auto& below = across[std::size_t(std::min(h - 1, y + 1) % 3)];
        for (std::size_t x = 0; x < std::size_t(w); ++x)
            runs[x] = above[x] && at[x] && below[x] ? runs[x] + 1 : 0;
        // The largest rectangle under the runs, by the columns still open to the left of each.
        int top = 0;
        for (int x = 0; x <= w; ++x) {
            const int height = x < w ? runs[std::size_t(x)] : 0;
            while (top > 0 && runs[std::size_t(open[std::size_t(top - 1)])] >= height) {
                const int tallest = runs[std::size_t(open[std::size_t(--top)])];
                const int left = top > 0 ? open[std::size_t(top - 1)] + 1 : 0;
                const long area = long(tallest) * long(x - left);
                if (tallest > 0 && area > best) {
                    best = area;
                    bx0 = left, bx1 = x - 1, by0 = y - tallest + 1, by1 = y;
                }
            }
            open[std::size_t(top++)] = x;
        }
    }
    if (best == 0) return Rect::null();
    // Whole pixels whose centres lie on those texels; rows of the bitmap run from the top, the picture's y
    // runs up.
    const double sx = canvas.width / w, sy = canvas.height / h;
    const double x0 = std::ceil(bx0 * sx), x1 = std::floor((bx1 + 1) * sx);
    const double y0 = std::ceil((h - 1 - by1) * sy), y1 = std::floor((h - by0) * sy);
    if (!(x1 > x0 && y1 > y0)) return Rect::null();
    return Rect(x0, y0, x1 - x0, y1 - y0).intersection(Rect(0, 0, canvas.width, canvas.height));
}

} // namespace divezuz
