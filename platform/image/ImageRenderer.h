#pragma once
/// The renderers of lazy images: OpenGL ES on the calling thread's context, the CPU renderer (row
/// bands in single precision) that draws without a GPU, and the double-precision reference that tests
/// hold both against.

#include "platform/image/ImageRecipe.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <string>

namespace divezuz::image_detail {

/// How 8-bit output is encoded.
struct OutputOptions {
    bool linear = false; ///< linear light instead of sRGB-encoded values
    bool bgra = false;   ///< bytes in B, G, R, A order
};

/// `bounds` is whole pixels; the output's first row is the top of `bounds`.
bool gpuRenderBytes(const Node& root, const Box& bounds, OutputOptions options, std::uint8_t* destination,
                    std::size_t bytesPerRow);
bool gpuRenderNV12(const Node& root, const Box& bounds, bool linear, PixelBuffer& buffer);
/// Into an RGBA8 texture of the bounds' size, first row at the top, and waits for it.
bool gpuRenderTexture(const Node& root, const Box& bounds, unsigned texture);
/// Uploads premultiplied sRGB bytes into a new shared RGBA8 texture (0 without a device).
unsigned gpuUploadTexture(const Bitmap& bitmap);

/// Compiles a kernel's text on its own to find errors early.
bool gpuCheckKernel(const KernelSource& kernel, std::string& log);

/// The calling thread holds `root` until its next render, to draw there only what changed since.
void cpuRenderBytes(const NodeRef& root, const Box& bounds, OutputOptions options, std::uint8_t* destination,
                    std::size_t bytesPerRow);
/// Straight into the buffer's planes, BT.709 video range, with `packNV12`'s formula.
void cpuRenderNV12(const NodeRef& root, const Box& bounds, bool linear, PixelBuffer& buffer);
/// Whether the calling thread holds the kept picture `node`'s intermediate over all of its extent.
bool cpuHoldsKept(const Node& node);
/// The samples of still layers the calling thread keeps for its CPU renders: how many layers its last
/// render read from them, and the bytes they hold.
struct KeptSampleUse {
    int layers = 0;
    std::size_t bytes = 0;
};
KeptSampleUse cpuKeptSampleUse();
/// The spans (runs of up to kSpan pixels of one row) of the calling thread's last CPU render: how many it
/// drew afresh, and how many the output has; the others it copied from the frame it drew before.
struct DrawnSpans {
    std::size_t drawn = 0;
    std::size_t total = 0;
};
DrawnSpans cpuLastDrawnSpans();

void referenceRenderBytes(const Node& root, const Box& bounds, OutputOptions options,
                          std::uint8_t* destination, std::size_t bytesPerRow);
void referenceRenderNV12(const Node& root, const Box& bounds, bool linear, PixelBuffer& buffer);

/// RGBA8 rows (top first) → NV12 planes, BT.709 video range; the formula the GPU pass uses too.
void packNV12(const std::uint8_t* rgba, std::size_t rgbaBytesPerRow, PixelBuffer& buffer);

} // namespace divezuz::image_detail
