#pragma once
/// The CPU renderer's unit of work: a run of up to kSpan pixels of one row, evaluated step by step
/// with planar single-precision channels (premultiplied working space), like a raster pipeline.

#include "platform/image/ImageRecipe.h"
#include "platform/image/LargePages.h"

#include <vector>

namespace divezuz::image_detail {

inline constexpr int kSpan = 64;

/// Where each pixel of a span is sampled. `linear` says the positions advance by one constant step
/// (so a leaf can tell when the grid lines up with its texels).
struct Coords {
    const float* x;
    const float* y;
    bool linear;
    Coords at(int offset) const { return {x + offset, y + offset, linear}; }
};

/// Planar output channels of a span.
struct Pix {
    float* r;
    float* g;
    float* b;
    float* a;
    Pix at(int offset) const { return {r + offset, g + offset, b + offset, a + offset}; }
    void clear(int count) const;
    void fill(int count, float cr, float cg, float cb, float ca) const;
};

struct PixBuf {
    alignas(32) float r[kSpan];
    alignas(32) float g[kSpan];
    alignas(32) float b[kSpan];
    alignas(32) float a[kSpan];
    Pix pix() { return {r, g, b, a}; }
};

/// A materialised step: working-space RGBA floats over `box` (whole pixels), rows from the bottom.
struct RasterGrid {
    const Node* node = nullptr;
    Box box;
    int width = 0;
    int height = 0;
    std::vector<float, LargePageAllocator<float>> pixels;
};

/// The materialised steps one pass reads.
struct RasterLevel {
    std::vector<const RasterGrid*> grids;
    std::vector<MaterializeRequest> requests; ///< kept between frames so that planning allocates nothing
    /// A materialisation this pass works out where it reads it instead: it is read only texel for texel,
    /// over the very pixels it would hold, so each read is the value its grid would hold.
    const Node* inPlace = nullptr;
    const RasterGrid* find(const Node* node) const {
        for (const RasterGrid* g : grids)
            if (g->node == node) return g;
        return nullptr;
    }
};

/// Evaluates `node` at `count` (≤ kSpan) positions into `out`. Runs on band threads: no allocation,
/// lock or logging.
void evaluateSpan(const Node& node, const RasterLevel& level, Coords coords, int count, Pix out);

/// A span's `count` pixels as RGBA texels from `out` on (a materialised step's layout), and back.
void interleave(const PixBuf& p, int count, float* out);
void deinterleave(const float* in, int count, Pix out);

/// Whether a colour matrix only scales alpha (an opacity): the same as scaling the premultiplied colour.
bool onlyScalesAlpha(const Node& node);

/// First and one-past-last pixel of the span inside `box`; with positions off a line, outside pixels
/// in between remain.
void rangeIn(const Box& box, Coords coords, int count, int& lo, int& hi);
/// Evaluates `node` inside `box` only; transparent elsewhere.
void evaluateWithin(const Node& node, const Box& box, const RasterLevel& level, Coords coords, int count,
                    Pix out);

// Leaves, with GL's bilinear filter (edges clamped, transparent outside the extent).
void sampleBitmap(const Node& node, Coords coords, int count, Pix out);
void samplePixelBuffer(const Node& node, Coords coords, int count, Pix out);
/// A video frame read texel for texel as its sRGB-encoded values (clamped to 0…1), not decoded; false,
/// with nothing read, for other layouts or positions.
bool sampleVideoEncoded(const Node& node, Coords coords, int count, Pix out);
void sampleTexture(const Node& node, Coords coords, int count, Pix out);
void sampleGrid(const RasterGrid& grid, Coords coords, int count, Pix out);

} // namespace divezuz::image_detail
