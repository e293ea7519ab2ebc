/*
 * Turns a lazy image into pixels: each entry point fixes a finite whole-pixel box, then hands the
 * recipe's root node to a reference, GPU or CPU back end. The GPU functions report whether they
 * drew when filling pixel buffers and stills, and a false result falls through to the CPU renderer
 * over the same box. An empty or infinite rectangle ends the call before a back end is reached.
 */
#include "platform/image/ImageContext.h"

#include "platform/image/ImageRectConversion.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/RendererChoice.h"

#include <cmath>

namespace divezuz {

using namespace image_detail;

namespace {

// Takes the position from `bounds` but the size from the target, so the box matches the memory
// being written. Bounds starting at x = 10.4 with a 1920-wide buffer give x from 10 to 1930,
// whatever width the bounds had.
Box renderBox(const Rect& bounds, int width, int height) {
    Box b = toBox(bounds);
    if (b.isEmpty() || !b.isFinite()) return {};
    double x = std::round(b.x0), y = std::round(b.y0);
    return {x, y, x + width, y + height};
}

} // namespace

ImageContext::ImageContext(std::string name, Renderer renderer)
    : name_(std::move(name)), renderer_(renderer) {}

// The process-wide choice is consulted only for an automatic context; the other two renderers
// answer false without asking.
bool ImageContext::usesGpu() const {
    return renderer_ == Renderer::automatic && rendererChoice().gpu;
}

void ImageContext::render(const Image& image, PixelBuffer& buffer, const Rect& bounds, ColorSpace space) {
    Box box = renderBox(bounds, buffer.width(), buffer.height());
    if (box.isEmpty()) return;
    bool linear = space == ColorSpace::linearSRGB;
    const Node& root = *image.node();
    if (buffer.format() == PixelFormat::nv12VideoRange) {
        // The reference renderer is tested before the GPU and has no fallback, so its output is
        // never mixed with another back end's.
        if (renderer_ == Renderer::reference) return referenceRenderNV12(root, box, linear, buffer);
        // A thread without a GL context draws on the CPU.
        if (usesGpu() && gpuRenderNV12(root, box, linear, buffer)) return;
        cpuRenderNV12(image.node(), box, linear, buffer);
    } else {
        OutputOptions options{linear, true};
        if (renderer_ == Renderer::reference)
            return referenceRenderBytes(root, box, options, buffer.baseAddress(0), buffer.bytesPerRow(0));
        if (usesGpu() && gpuRenderBytes(root, box, options, buffer.baseAddress(0), buffer.bytesPerRow(0)))
            return;
        cpuRenderBytes(image.node(), box, options, buffer.baseAddress(0), buffer.bytesPerRow(0));
    }
}

void ImageContext::render(const Image& image, Texture& texture, const Rect& bounds) {
    Box box = renderBox(bounds, texture.width(), texture.height());
    if (box.isEmpty() || !usesGpu()) return;
    gpuRenderTexture(*image.node(), box, texture.name());
}

std::optional<Bitmap> ImageContext::createBitmap(const Image& image, const Rect& bounds) {
    Box b = toBox(bounds).integral();
    if (b.isEmpty() || !b.isFinite()) return std::nullopt;
    int w = int(b.x1 - b.x0), h = int(b.y1 - b.y0);
    // Checked before the bitmap is allocated; a side of exactly 16384 still passes.
    if (w > 16384 || h > 16384) return std::nullopt;
    Bitmap bitmap(w, h);
    const Node& root = *image.node();
    if (renderer_ == Renderer::reference)
        referenceRenderBytes(root, b, OutputOptions{}, bitmap.pixels.data(), bitmap.bytesPerRow());
    else if (!usesGpu() ||
             !gpuRenderBytes(root, b, OutputOptions{}, bitmap.pixels.data(), bitmap.bytesPerRow()))
        cpuRenderBytes(image.node(), b, OutputOptions{}, bitmap.pixels.data(), bitmap.bytesPerRow());
    return bitmap;
}

} // namespace divezuz
