#pragma once
/// The inside of a lazy image: an immutable tree of steps that the GPU renderer turns into fused
/// shader passes and the CPU renderer evaluates pixel by pixel with the same maths.

#include "platform/image/Bitmap.h"
#include "platform/image/ImageKernel.h"
#include "platform/image/PixelBuffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace divezuz::image_detail {

/// Extent of a step: a rectangle that may reach infinity on any side; empty when min ≥ max.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static Box infinite() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {-inf, -inf, inf, inf};
    }
    bool isEmpty() const { return !(x0 < x1 && y0 < y1); }
    bool isFinite() const;
    Box intersect(const Box& other) const;
    Box unite(const Box& other) const;
    Box outset(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
    /// Smallest rectangle on whole pixels that holds this one.
    Box integral() const;
    bool operator==(const Box&) const = default;
};

/// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    std::array<double, 2> apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    Affine inverted() const;
    /// Bounding box of the mapped rectangle; infinite sides stay infinite.
    Box map(const Box& box) const;
};

enum class Step {
    empty,
    constant,      ///< colour (linear, premultiplied), infinite
    bitmap,        ///< CPU pixels, uploaded on first GPU use
    pixelBuffer,   ///< a video frame ('420v' or 'BGRA'), uploaded and converted on first GPU use
    texture,       ///< a shared GL texture
    crop,          ///< box
    transform,     ///< affine (and its inverse)
    sourceOver,    ///< inputs: top, bottom
    clamp,         ///< box = the input's extent; edge pixels repeat outward
    toSRGB,        ///< mode 0: clamped sRGB, 1: extended sRGB
    fromSRGB,      ///< mode as above
    colorMatrix,   ///< values: R, G, B, A vectors, bias
    colorClamp,    ///< values: min, max
    blendMask,     ///< inputs: image, background, mask; mode 0 mask luminance, 1 mask alpha
    roundedRect,   ///< box, values: radius, colour (linear, premultiplied)
    colorCube,     ///< cube; mode 0 working space, 1 sRGB
    mix,           ///< inputs: image, background; values: amount
    tile,          ///< affine; box = the tile (the input's extent)
    blur,          ///< input materialised; mode 0 horizontal, 1 vertical; values: radius, sigma (0 = box)
    colorKernel,   ///< kernel, arguments, box = the extent given
    generalKernel, ///< kernel, arguments, roi; inputs materialised
    materialize,   ///< input rendered into an intermediate over what is asked of it
};

/// Pixels of a bitmap and their GPU copy (linear, premultiplied, half float), made once.
struct BitmapSource {
    BitmapRef bitmap;
    std::once_flag linearOnce;
    std::vector<float> linear; ///< CPU copy in the working space, rows from the top
    std::mutex textureMutex;
    unsigned texture = 0;
    ~BitmapSource();
    const std::vector<float>& linearPixels();
};

/// A video frame and its GPU copy in the working space, made once. '420v' is converted from
/// BT.709 video-range YCbCr; both layouts are sRGB-encoded, like bitmaps.
struct PixelBufferSource {
    std::shared_ptr<const PixelBuffer> buffer;
    std::once_flag linearOnce;
    std::vector<float> linear; ///< CPU copy in the working space, rows from the top
    std::mutex textureMutex;
    unsigned texture = 0;
    ~PixelBufferSource();
    const std::vector<float>& linearPixels();
};

/// The sRGB-encoded RGB of one BT.709 video-range sample (0…255 each), clamped to 0…1.
std::array<double, 3> videoRangeToRGB(int y, int cb, int cr);

/// A GL texture in the shared group holding sRGB-encoded premultiplied RGBA8.
struct TextureSource {
    unsigned texture = 0;
    int width = 0;
    int height = 0;
    bool topDown = true; ///< row 0 is the top of the picture
    BitmapRef cpuCopy;   ///< the bytes it was filled from, when known (for the CPU renderer)
    bool owned = false;  ///< freed with this source
    ~TextureSource();
};

/// A colour cube: n³ RGBA entries, red fastest, then green, then blue.
struct CubeSource {
    int dimension = 0;
    std::vector<float> data;
    std::mutex textureMutex;
    unsigned texture = 0;
    ~CubeSource();
};

/// Kernel text and the name of its entry function.
struct KernelSource {
    std::string name;
    std::string source;
    bool general = false;
    CpuKernelForm cpu;
};

struct Node;
using NodeRef = std::shared_ptr<const Node>;

struct Node {
    Step step = Step::empty;
    Box extent;
    std::vector<NodeRef> inputs;
    Box box;
    Affine affine;
    Affine inverse;
    int mode = 0;
    std::vector<float> values;
    std::shared_ptr<BitmapSource> bitmap;
    std::shared_ptr<PixelBufferSource> pixelBuffer;
    std::shared_ptr<TextureSource> texture;
    std::shared_ptr<CubeSource> cube;
    std::shared_ptr<const KernelSource> kernel;
    std::vector<std::array<float, 4>> arguments; ///< kernel arguments, each padded to four floats
    std::vector<int> argumentSizes;
    std::function<Box(int input, const Box& destination)> roi;
    /// A materialisation each CPU rendering thread keeps from one render to the next while it covers
    /// what is asked of it: a number no other node has had (0: made again each render).
    std::uint64_t kept = 0;
    /// Kept pictures that follow one another (a source's frames) share a number other than 0: each may
    /// be drawn by drawing again, over the one before, only where their recipes differ.
    std::uint64_t stream = 0;
};

/// A node of `step` covering `extent` over `inputs`; callers fill the step's own fields.
std::shared_ptr<Node> makeNode(Step step, Box extent, std::vector<NodeRef> inputs = {});

/// The region input `input` of `node` must provide for `region` of its output.
Box inputRegion(const Node& node, std::size_t input, const Box& region);
/// The regions each input of `node` must provide for `region` of its output.
std::vector<Box> inputRegions(const Node& node, const Box& region);

/// The materialisation steps reachable from `root` without passing through another one, with the
/// region each must cover (whole pixels, inside the input's extent).
struct MaterializeRequest {
    const Node* node;
    Box region;
};
std::vector<MaterializeRequest> planMaterializations(const Node& root, const Box& region);
/// The same into `out` (cleared first): nothing is allocated once `out` has held as many.
void planMaterializations(const Node& root, const Box& region, std::vector<MaterializeRequest>& out);

} // namespace divezuz::image_detail
