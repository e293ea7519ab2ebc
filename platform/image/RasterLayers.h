#pragma once
/// What a canvas mostly is, flattened for the CPU renderer: layers composed source-over (groups placed
/// and cropped as their layers), each read in one pass per span when it is an 8-bit picture, texture,
/// video frame or an intermediate already worked out (a filtered source's) under crops, affine
/// placements, a rounded-rectangle mask and an opacity; any other layer goes through the general
/// evaluator. A constant colour under crops is such a layer too.

#include "platform/image/RasterSpan.h"

#include <cstddef>
#include <cstdint>

namespace divezuz::image_detail {

/// One coordinate space a layer's positions pass through: the map into it from the space before
/// (none for the first, which is the layer's own) and the crops met there, as float bounds that
/// compare with float positions exactly as the boxes do.
struct LayerSpace {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    float x0, y0, x1, y1;
    Affine back; ///< the map back into the space before
};

struct FlatLayer {
    static constexpr int kMaxSpaces = 4;
    const Node* node = nullptr; ///< the canvas's layer it is (or is part of), for the general evaluator
    Box reach;                  ///< on the canvas, where it may show: that layer's extent
    bool fast = false;
    int spaces = 0;
    LayerSpace space[kMaxSpaces];
    /// The rounded rectangle masking the layer, in space `maskSpace` (-1: none): centre, half size,
    /// radius, colour, and whether the mask's alpha (or its luminance) lets the picture through.
    int maskSpace = -1;
    float maskCx = 0, maskCy = 0, maskHx = 0, maskHy = 0, maskRadius = 0;
    float maskColor[4] = {0, 0, 0, 0};
    bool maskAlpha = true;
    float opacity = 1;
    bool faded = false;
    /// The source: premultiplied sRGB bytes (a texture's read raw), or BT.709 video-range NV12, rows from
    /// the top.
    bool video = false;
    bool filteredEncoded = false; ///< a texture's bytes: filtered as they are, decoded after
    bool solid = false;           ///< a constant colour (linear, premultiplied) instead of a picture
    float color[4] = {0, 0, 0, 0};
    const std::uint8_t* base = nullptr;
    const std::uint8_t* chroma = nullptr;
    std::size_t bytesPerRow = 0;
    /// Instead of bytes, an intermediate's texels: working-space floats, four to a texel, rows from the
    /// bottom.
    const float* floats = nullptr;
    int width = 0, height = 0;
    int ri = 0, gi = 1, bi = 2;
    /// The source's position → texel position (tx = x·sx + ox, ty = y·sy + oy; texel centres at whole
    /// numbers): a picture's rows from the top, an intermediate's from the bottom of its box.
    float sx = 1, ox = -0.5f, sy = -1, oy = 0;
    /// The picture's owner when it is a still one (a bitmap's or a texture's bytes, which never change).
    const BitmapRef* still = nullptr;
    /// A still picture read other than texel for texel, whose samples may be kept from frame to frame:
    /// on the output they are rounded to 8 bits a channel whether kept or not, so that a frame reads
    /// the same from the kept samples as from the picture.
    bool sampled = false;
};

/// The output pixels a layer whose reach is `reach` may touch, on an output of `width` × `height`
/// pixels over `bounds` (rows from the top): a span's run over a layer reaches a pixel past its reach
/// on each side, and two are allowed. Empty (col0 ≥ col1 or row0 ≥ row1) when it touches none; false
/// when the reach is not a number.
struct OutputArea {
    int col0 = 0, col1 = 0, row0 = 0, row1 = 0;
    std::size_t pixels() const { return std::size_t(col1 - col0) * std::size_t(row1 - row0); }
    bool empty() const { return col0 >= col1 || row0 >= row1; }
};
bool outputArea(const Box& reach, const Box& bounds, int width, int height, OutputArea& area);

struct LayerSamples;

/// A stack of layers, the top first. Lives on the stack of the thread that plans a frame.
struct LayerStack {
    static constexpr int kMaxLayers = 32;
    int count = 0;
    FlatLayer layers[kMaxLayers];
    /// A layer's samples kept from the frames before, when it has them.
    LayerSamples* samples[kMaxLayers] = {};
    /// Once placed on an output (placeOnOutput), the pixels each layer may touch there.
    bool placed = false;
    OutputArea areas[kMaxLayers];
};

/// Places the stack on an output of `width` × `height` pixels over `bounds`: a span of the output then
/// asks nothing of a layer whose area it lies outside, where the layer adds nothing anyway. A frame of a
/// game under a few boxes has each of its spans pass every box.
void placeOnOutput(LayerStack& stack, const Box& bounds, int width, int height);

/// Where a span lies in the output: its first pixel's column and its row (rows from the top); a row
/// below 0 for a span of an intermediate, which keeps no samples.
struct SpanPlace {
    int row = -1;
    int col = 0;
    /// For a span of the output: opaqueByteOutput for its encoding, so that a span drawn wholly from
    /// one opaque picture, texel for texel, is written already encoded.
    const float* opaqueOutput = nullptr;
};

/// Whether some layer of the stack is an 8-bit picture that convertOpaquePicture may convert: asked once a
/// frame, as mayCopyVideo is.
bool mayConvertPicture(const LayerStack& stack);

/// For a span as copyOpaqueVideo takes it, its top row at `place`: when the top layer with pixels there
/// is an 8-bit picture covering both rows texel for texel, opaque, unfaded and unmasked, and nothing above
/// it reaches the span but still layers whose kept samples there are clear, its texels straight into the
/// two luma rows and the chroma row, through place.opaqueOutput. When still layers with kept samples show
/// over it there (a page's translucent box, a caption), their samples are laid over its texels and the
/// two rows encoded and written in one pass, without the stack's general walk. Either way, the bytes
/// evaluating the span's two rows and writing them would give. False, with what it wrote of no use, when
/// the span is not of that kind. `linear`: the output's encoding, as encodeOutput takes it. Runs on band
/// threads, as evaluateLayerStack does.
bool convertOpaquePicture(const LayerStack& stack, float x0, float y, int count, SpanPlace place, bool linear,
                          std::uint8_t* lumaTop, std::uint8_t* lumaBottom, std::uint8_t* chroma);

/// Flattens `root`, reading the intermediates `level` holds as pictures; false when it is neither a stack
/// of layers nor one fast layer (evaluate it as it is).
bool planLayerStack(const Node& root, const RasterLevel& level, LayerStack& stack);

/// Evaluates the stack at `count` (≤ kSpan) positions, the span at `place`. Runs on band threads: no
/// allocation, lock or logging; kept samples are filled only on the rows of the calling band. True
/// when `out` holds the span already encoded for the output (see SpanPlace::opaqueOutput).
bool evaluateLayerStack(const LayerStack& stack, const RasterLevel& level, Coords coords, int count, Pix out,
                        SpanPlace place);

/// Whether some layer of the stack is a video frame that copyOpaqueVideo may copy: asked once a frame,
/// so that a canvas without one spends nothing on asking for each span.
bool mayCopyVideo(const LayerStack& stack);

/// For a span of `count` (even) pixels from `x0` over two output rows that share a row of chroma, the
/// top one at `y` (positions as evaluateLayerStack takes them, the bottom row's at y - 1): when the top
/// layer with pixels there is a video frame covering both rows texel for texel, opaque and whole, its
/// chroma pairs on the output's, and nothing above it reaches the span, copies its NV12 bytes into the
/// two luma rows and the chroma row. Decoding the texels and encoding them again gives those bytes but
/// for rounding and colours the BT.709 gamut cannot hold, which the frame keeps as it is. False, writing
/// nothing, when the span is not of that kind.
bool copyOpaqueVideo(const LayerStack& stack, float x0, float y, int count, std::uint8_t* lumaTop,
                     std::uint8_t* lumaBottom, std::uint8_t* chroma);

} // namespace divezuz::image_detail
