#pragma once
/// Custom kernels written in GLSL ES. A colour kernel computes one output pixel from the same pixel
/// of its inputs and is fused into the pass that draws it; a general kernel may sample its inputs
/// anywhere within a region of interest and renders into its own intermediate.
///
/// Kernel text defines the entry function named when the kernel is made, plus any helpers:
/// - colour kernel: `vec4 NAME(...)`, taking the arguments in order: an image argument arrives as
///   its premultiplied working-space colour (vec4), numbers as float / vec2 / vec3 / vec4;
/// - general kernel: `vec4 NAME(vec2 dest, ...)` with the non-image arguments in order; image
///   argument i is read with `srcI(vec2 position)` (src0, src1, …), dest is the output position.
/// Helpers of colour kernels should carry the kernel's name as a prefix: several kernels may share
/// one program.

#include "platform/geometry/Geometry.h"
#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "platform/image/ImageError.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace divezuz {

namespace image_detail {
struct KernelSource;
}

using KernelArgument =
    std::variant<Image, double, std::array<double, 2>, std::array<double, 3>, std::array<double, 4>>;

/// What a general kernel's CPU form reads its image arguments through: GL's bilinear filter with the
/// edges clamped, transparent outside the region of each input that was drawn, like `srcI` in GLSL.
/// Pixels are premultiplied working-space RGBA.
class KernelSampler {
public:
    struct Grid {
        double x0 = 0, y0 = 0;         ///< lower-left corner of the drawn region in picture space
        int width = 0, height = 0;     ///< whole pixels
        const float* pixels = nullptr; ///< width × height × 4 floats, rows from the bottom

        /// Whether every position within `reach` of (x, y) along each axis lies between the texel
        /// centres of the region, so that `interior` may read it with no check. False for NaN.
        bool coversInterior(float x, float y, float reach) const {
            return pixels && texelX(x - reach) >= 0.0f && texelY(y - reach) >= 0.0f &&
                   texelX(x + reach) < float(width - 1) && texelY(y + reach) < float(height - 1);
        }
        /// The bilinear read at (x, y), which `coversInterior` must have admitted.
        void interior(float x, float y, float* rgba) const {
            // Never negative here, so truncating is flooring, and cheaper.
            float tx = texelX(x), ty = texelY(y);
            int ix = int(tx), iy = int(ty);
            blend(tx - float(ix), ty - float(iy), at(ix, iy), at(ix + 1, iy), at(ix, iy + 1),
                  at(ix + 1, iy + 1), rgba);
        }
        /// The bilinear read at (x, y) inside the region, the edges repeated as a clamped GL texture's.
        void clamped(float x, float y, float* rgba) const {
            float tx = texelX(x), ty = texelY(y);
            float fx0 = std::floor(tx), fy0 = std::floor(ty);
            int ix = int(fx0), iy = int(fy0);
            auto edge = [this](int i, int j) {
                return at(i < 0 ? 0 : i < width ? i : width - 1, j < 0 ? 0 : j < height ? j : height - 1);
            };
            blend(tx - fx0, ty - fy0, edge(ix, iy), edge(ix + 1, iy), edge(ix, iy + 1), edge(ix + 1, iy + 1),
                  rgba);
        }

    private:
        // Texel centres sit at half pixels.
        float texelX(float x) const { return float(x - x0) - 0.5f; }
        float texelY(float y) const { return float(y - y0) - 0.5f; }
        const float* at(int ix, int iy) const {
            return pixels + (std::size_t(iy) * std::size_t(width) + std::size_t(ix)) * 4;
        }
        static void blend(float fx, float fy, const float* a, const float* b, const float* c, const float* d,
                          float* r) {
            for (std::size_t k = 0; k < 4; ++k)
                r[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
        }
    };
    KernelSampler(const Grid* grids, int count) : grids_(grids), count_(count) {}
    int count() const { return count_; }
    /// Image argument `input`, or null for an input that does not exist or was not drawn.
    const Grid* grid(int input) const {
        return input >= 0 && input < count_ && grids_[input].pixels ? &grids_[input] : nullptr;
    }
    /// Image argument `input` at (x, y); transparent black for an input that does not exist.
    std::array<float, 4> operator()(int input, float x, float y) const {
        std::array<float, 4> r{};
        const Grid* g = grid(input);
        if (!g || x < g->x0 || y < g->y0 || x >= g->x0 + g->width || y >= g->y0 + g->height) return r;
        if (g->coversInterior(x, y, 0.0f))
            g->interior(x, y, r.data());
        else
            g->clamped(x, y, r.data());
        return r;
    }

private:
    const Grid* grids_;
    int count_;
};

/// The CPU form of a kernel: the same maths as its GLSL text, which the CPU renderer cannot run.
/// Both are called from rendering threads, must be thread-safe and must not allocate, lock or log.
struct CpuKernelForm {
    /// Colour kernel: `images[i]` holds `count` pixels of image argument i (premultiplied working
    /// space, RGBA floats), `values[j]` non-image argument j padded to four floats; writes `count`
    /// pixels to `out`.
    void (*color)(const float* const* images, const std::array<float, 4>* values, int count,
                  float* out) = nullptr;
    /// General kernel: writes to `out` the pixels at destination positions (xs[k], ys[k]), reading
    /// image argument i through `source(i, x, y)`; `values` as above.
    void (*general)(const KernelSampler& source, const std::array<float, 4>* values, const float* xs,
                    const float* ys, int count, float* out) = nullptr;
};

class ImageKernel {
public:
    enum class Kind { color, general };

    /// Compiles the text once on the calling thread's context to check it when OpenGL ES draws the
    /// pictures; otherwise the kernel is accepted unchecked. The CPU renderer runs `cpu`; a kernel without a
    /// CPU form passes its first image through there.
    static std::expected<std::shared_ptr<ImageKernel>, ImageError>
    make(Kind kind, std::string name, std::string source, CpuKernelForm cpu = {});

    Kind kind() const { return kind_; }

    /// A colour kernel over `extent`.
    Image apply(const Rect& extent, const std::vector<KernelArgument>& arguments) const;
    /// A general kernel over `extent`; `roi` gives the region of image argument i (counted among the
    /// image arguments) that is read for a destination rectangle.
    Image apply(const Rect& extent, const std::function<Rect(int, const Rect&)>& roi,
                const std::vector<KernelArgument>& arguments) const;

    ImageKernel(Kind kind, std::shared_ptr<const image_detail::KernelSource> source)
        : kind_(kind), source_(std::move(source)) {}

private:
    Kind kind_;
    std::shared_ptr<const image_detail::KernelSource> source_;
};

} // namespace divezuz
