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

class ImageKernel {
public:
    enum class Kind { color, general };

    /// Compiles the text once on the calling thread's context to check it; without a device the
    /// kernel is accepted unchecked (the CPU renderer passes its first image through).
    static std::expected<std::shared_ptr<ImageKernel>, ImageError> make(Kind kind, std::string name,
                                                                        std::string source);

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
