#pragma once
/// The frame a rendering thread drew last, kept with the layers it was drawn from, so that the next
/// frame of the same output draws only the spans that the layers which changed may touch and copies
/// the others. A span's pixels depend on nothing but the layers over it, so a frame drawn this way
/// is the frame drawn whole, byte for byte.

#include "platform/image/RasterLayers.h"
#include "platform/image/RecipeChange.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace divezuz::image_detail {

/// Whether frames reuse the spans of the frame before (the default); off, every frame is drawn whole,
/// for benchmarks that measure the drawing itself.
void reuseDrawnFrames(bool reuse);

class DrawnFrame {
public:
    /// The output drawn: its bytes are one plane, or NV12's two.
    struct Output {
        int format = 0; ///< tells outputs apart (bytes or NV12, encoding, order of channels)
        std::size_t rowBytes[2] = {0, 0};
        int rows[2] = {0, 0};
    };

    /// Begins a frame of `width` × `height` pixels over `bounds` from `stack` (none: not a stack of
    /// layers), whose layers are parts of `root`: marks the spans to draw, all of them when the frame
    /// before was another output or was not drawn from layers. A layer that changed is drawn where its
    /// recipe changed, `kept` telling where the thread's kept intermediates did. Only the calling
    /// thread's renders call it; the bands then read it.
    void begin(const NodeRef& root, const LayerStack* stack, const Box& bounds, int width, int height,
               const Output& output, const KeptChanges& kept);

    /// Whether the frame before was drawn for this output.
    bool drew(const Box& bounds, int width, int height, const Output& output) const;

    /// This frame's stamp, for the buffer it is drawn into once it is drawn whole.
    std::uint64_t stamp() const { return stamps_[current_]; }
    /// For a buffer that still holds this output's frame stamped `held`: whether it does, and where
    /// frames since then drew something; a kept span that none of them drew is in the buffer already.
    /// False (copy every kept span) for a stamp of another output, of a frame too long ago, or before
    /// a frame drawn whole.
    bool heldSince(std::uint64_t held);
    /// After heldSince: whether the span at column `col` of row `row` changed since the held frame.
    bool staleSince(int row, int col) const {
        return stale_[std::size_t(row) * std::size_t(spansPerRow_) + std::size_t(col / kSpan)] != 0;
    }

    /// How many spans of rows this frame draws (all of them when it is drawn whole).
    std::size_t drawnSpans() const { return drawnSpans_; }
    /// How many spans of rows the output has.
    std::size_t spans() const { return std::size_t(height_) * std::size_t(spansPerRow_); }

    /// Whether the span at column `col` of pixel row `row` is to be drawn.
    bool draws(int row, int col) const {
        return all_ || marks()[std::size_t(row) * std::size_t(spansPerRow_) + std::size_t(col / kSpan)];
    }
    /// Row `row` of plane `plane` as drawn last; what a band draws it stores here, what it keeps it
    /// copies from here.
    std::uint8_t* row(int plane, int row) {
        return bytes_[plane].data() + std::size_t(row) * output_.rowBytes[plane];
    }

private:
    /// Marks the spans where `reach` may show.
    void damage(const Box& reach);

    struct Layer {
        FlatLayer layer;
        BitmapRef picture; ///< held, so that no other picture takes its address while it is remembered
    };
    Layer layers_[LayerStack::kMaxLayers];
    NodeRef root_;   ///< held, so that the layers' nodes can be compared with the next frame's
    int count_ = -1; ///< -1: the frame before was not drawn from layers
    Box bounds_;
    int width_ = 0, height_ = 0, spansPerRow_ = 0;
    Output output_;
    /// The frames drawn last, newest at `current_`: each one's stamp, whether it was drawn whole, and
    /// its marks ([row × spansPerRow + span]: the span is drawn).
    static constexpr int kHistory = 8;
    const std::uint8_t* marks() const { return marks_[current_].data(); }
    std::uint8_t* marks() { return marks_[current_].data(); }
    int current_ = 0;
    std::uint64_t stamps_[kHistory] = {};
    bool whole_[kHistory] = {};
    bool all_ = true;
    std::size_t drawnSpans_ = 0;
    std::vector<std::uint8_t> marks_[kHistory];
    std::vector<std::uint8_t> stale_; ///< what heldSince found
    std::vector<std::uint8_t> bytes_[2];
};

/// The frames one rendering thread drew last, one for each output it draws in turn: a canvas thread that
/// bakes a filtered still now and then keeps its canvas's frame across the bake.
class DrawnFrames {
public:
    /// The frame drawn last for this output, or the one drawn longest ago for another.
    DrawnFrame& forOutput(const Box& bounds, int width, int height, const DrawnFrame::Output& output);

private:
    static constexpr int kOutputs = 2;
    DrawnFrame frames_[kOutputs];
    std::uint64_t lastUse_[kOutputs] = {};
    std::uint64_t uses_ = 0;
};

} // namespace divezuz::image_detail
