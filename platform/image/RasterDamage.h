#pragma once
/// The frame a rendering thread drew last, kept with the layers it was drawn from, so that the next
/// frame of the same output draws only the spans that the layers which changed may touch and copies
/// the others. A span's pixels depend on nothing but the layers over it, so a frame drawn this way
/// is the frame drawn whole, byte for byte. And the still bottom of a stack, composed once, under
/// layers that move.

#include "platform/image/RasterLayers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace divezuz::image_detail {

/// Whether frames reuse the spans of the frame before (the default); off, every frame is drawn whole,
/// for benchmarks that measure the drawing itself.
void reuseDrawnFrames(bool reuse);

/// The layers of a frame, kept for the next one to compare with.
class HeldLayers {
public:
    /// Keeps `count` layers of `stack` from `first` on (none for no stack).
    void keep(const LayerStack* stack, int first, int count);
    int count() const { return count_; }
    /// Whether `now` draws what the kept layer `l` drew: a constant colour or a still picture read the
    /// same way.
    bool sameAs(int l, const FlatLayer& now) const;
    const FlatLayer& layer(int l) const { return layers_[l].layer; }

private:
    struct Layer {
        FlatLayer layer;
        BitmapRef picture; ///< held, so that no other picture takes its address while it is remembered
    };
    Layer layers_[LayerStack::kMaxLayers];
    int count_ = -1; ///< -1: none kept
};

class DrawnFrame {
public:
    /// The output drawn: its bytes are one plane, or NV12's two.
    struct Output {
        int format = 0; ///< tells outputs apart (bytes or NV12, encoding, order of channels)
        std::size_t rowBytes[2] = {0, 0};
        int rows[2] = {0, 0};
    };

    /// Begins a frame of `width` × `height` pixels over `bounds` from `stack` (none: not a stack of
    /// layers): marks the spans to draw, all of them when the frame before was another output or was
    /// not drawn from layers. Only the calling thread's renders call it; the bands then read it.
    void begin(const LayerStack* stack, const Box& bounds, int width, int height, const Output& output);

    /// Whether the span at column `col` of pixel row `row` is to be drawn.
    bool draws(int row, int col) const {
        return all_ || marks_[std::size_t(row) * std::size_t(spansPerRow_) + std::size_t(col / kSpan)];
    }
    /// Row `row` of plane `plane` as drawn last; what a band draws it stores here, what it keeps it
    /// copies from here.
    std::uint8_t* row(int plane, int row) {
        return bytes_[plane].data() + std::size_t(row) * output_.rowBytes[plane];
    }

private:
    /// Marks the spans where `reach` may show.
    void damage(const Box& reach);

    HeldLayers before_; ///< count -1: the frame before was not drawn from layers
    Box bounds_;
    int width_ = 0, height_ = 0, spansPerRow_ = 0;
    Output output_;
    bool all_ = true;
    std::vector<std::uint8_t> marks_; ///< [row × spansPerRow + span]: the span is drawn
    std::vector<std::uint8_t> bytes_[2];
};

/// Whether a stack's still bottom is composed once and kept (the default); off, for benchmarks that
/// measure what it saves.
void flattenStillBottoms(bool flatten);

/// The still bottom of the stacks one rendering thread draws: the layers at the bottom that are as they
/// were in the frame before, composed once under the layers that move, within a budget in bytes. A frame
/// drawn with it equals the frame drawn whole, byte for byte (see addFlatBottom).
class FlatBottom {
public:
    /// Points `stack.flat` at the composed bottom for an output of `width` × `height` pixels over
    /// `bounds`, when the stack has a still bottom of two layers or more under one that moves; begins a
    /// new one when the bottom changed. Only the calling thread's renders call it.
    void attach(LayerStack& stack, const Box& bounds, int width, int height);
    /// The bytes held by the composed bottom.
    std::size_t bytesHeld() const { return pixels_.capacity() * sizeof(F4) + filled_.capacity(); }

private:
    /// One canvas at 1080p, either way up, in premultiplied floats (33 MB).
    static constexpr std::size_t kBudgetBytes = std::size_t(1920) * 1088 * sizeof(F4);
    /// Renders without a bottom to compose after which its memory goes (ten seconds at 60 a second).
    static constexpr int kDropRenders = 600;

    HeldLayers previous_; ///< the frame before's layers, as drawn for this output
    HeldLayers bottom_;   ///< the layers composed into `pixels_`; count 0 or less: none
    Box bounds_;
    int width_ = 0, height_ = 0;
    int idle_ = 0;
    std::vector<F4> pixels_;
    std::vector<std::uint8_t> filled_;
};

} // namespace divezuz::image_detail
