#include "platform/image/RasterDamage.h"

#include "platform/image/RasterSamples.h"

#include <algorithm>
#include <atomic>

namespace divezuz::image_detail {

namespace {

std::atomic<bool> reuse{true};
std::atomic<bool> flatten{true};

} // namespace

void reuseDrawnFrames(bool on) {
    reuse.store(on, std::memory_order_relaxed);
}

void flattenStillBottoms(bool on) {
    flatten.store(on, std::memory_order_relaxed);
}

void HeldLayers::keep(const LayerStack* stack, int first, int count) {
    count_ = stack ? count : -1;
    for (int l = 0; l < LayerStack::kMaxLayers; ++l) {
        Layer& kept = layers_[l];
        if (l >= std::max(count_, 0)) {
            kept.picture.reset();
            continue;
        }
        const FlatLayer& f = stack->layers[first + l];
        kept.layer = f;
        kept.layer.node = nullptr;
        kept.layer.still = nullptr;
        if (f.still && f.fast)
            kept.picture = *f.still;
        else
            kept.picture.reset();
    }
}

// A video frame's buffer is filled afresh at the same address, and a layer the general evaluator draws
// is not compared: both change. A still picture's bytes never change, and the layer holds it at its
// address.
bool HeldLayers::sameAs(int l, const FlatLayer& now) const {
    const Layer& before = layers_[l];
    if (!now.fast || !before.layer.fast) return false;
    if (!now.solid && !(now.still && *now.still && before.picture.get() == now.still->get())) return false;
    return sameLayer(before.layer, now);
}

void DrawnFrame::begin(const LayerStack* stack, const Box& bounds, int width, int height,
                       const Output& output) {
    const bool sameOutput = reuse.load(std::memory_order_relaxed) && before_.count() >= 0 && stack &&
                            bounds == bounds_ && width == width_ && height == height_ &&
                            output.format == output_.format && output.rowBytes[0] == output_.rowBytes[0] &&
                            output.rows[0] == output_.rows[0] && output.rowBytes[1] == output_.rowBytes[1] &&
                            output.rows[1] == output_.rows[1];
    bounds_ = bounds;
    width_ = width;
    height_ = height;
    output_ = output;
    spansPerRow_ = (width + kSpan - 1) / kSpan;
    // Sized on the first frame of an output, so that the next ones allocate nothing.
    for (int p = 0; p < 2; ++p)
        bytes_[p].resize(output.rowBytes[p] * std::size_t(output.rows[p]));
    marks_.resize(std::size_t(height) * std::size_t(spansPerRow_));
    all_ = !sameOutput;
    if (!all_) {
        std::fill(marks_.begin(), marks_.end(), std::uint8_t(0));
        const int before = before_.count(), now = stack->count;
        auto damageLayer = [&](const FlatLayer& f) { damage(f.reach); };
        if (before == now) {
            // The same number of layers: each compared with the one in its place.
            for (int l = 0; l < now && !all_; ++l)
                if (!before_.sameAs(l, stack->layers[l])) {
                    damageLayer(before_.layer(l));
                    damageLayer(stack->layers[l]);
                }
        } else {
            // Layers came or went: those between the unchanged top and the unchanged bottom differ.
            int top = 0, bottom = 0;
            while (top < std::min(before, now) && before_.sameAs(top, stack->layers[top]))
                ++top;
            while (bottom < std::min(before, now) - top &&
                   before_.sameAs(before - 1 - bottom, stack->layers[now - 1 - bottom]))
                ++bottom;
            for (int l = top; l < before - bottom && !all_; ++l)
                damageLayer(before_.layer(l));
            for (int l = top; l < now - bottom && !all_; ++l)
                damageLayer(stack->layers[l]);
        }
    }
    // This frame's layers, for the next one to compare with.
    before_.keep(stack, 0, stack ? stack->count : 0);
}

void DrawnFrame::damage(const Box& reach) {
    OutputArea area;
    if (!outputArea(reach, bounds_, width_, height_, area)) {
        all_ = true;
        return;
    }
    if (area.empty()) return;
    const int first = area.col0 / kSpan, last = (area.col1 - 1) / kSpan;
    for (int row = area.row0; row < area.row1; ++row) {
        std::uint8_t* marks = marks_.data() + std::size_t(row) * std::size_t(spansPerRow_);
        std::fill(marks + first, marks + last + 1, std::uint8_t(1));
    }
}

void FlatBottom::attach(LayerStack& stack, const Box& bounds, int width, int height) {
    stack.flat = {};
    const int count = stack.count;
    const bool sameOutput = bounds == bounds_ && width == width_ && height == height_;
    // How many layers at the bottom are as they were in the frame before.
    int still = 0;
    if (sameOutput && previous_.count() > 0)
        while (still < std::min(count, previous_.count()) &&
               previous_.sameAs(previous_.count() - 1 - still, stack.layers[count - 1 - still]))
            ++still;
    previous_.keep(&stack, 0, count);
    bounds_ = bounds;
    width_ = width;
    height_ = height;

    // The bottom composed before, when the stack still ends in its layers with one above them.
    const int kept = bottom_.count();
    bool standing = sameOutput && kept > 0 && kept < count;
    for (int l = 0; l < kept && standing; ++l)
        standing = bottom_.sameAs(l, stack.layers[count - kept + l]);
    // Begun afresh, on the frame after its layers were first seen as they are, when more of them stand
    // still than it holds; composing one layer alone saves nothing.
    const bool fits = std::size_t(width) * std::size_t(height) * sizeof(F4) <= kBudgetBytes;
    const bool on = flatten.load(std::memory_order_relaxed);
    standing = standing && on;
    const bool begin = on && fits && still >= 2 && still < count && (!standing || still > kept);
    if (!standing && !begin) {
        bottom_.keep(nullptr, 0, 0);
        if (++idle_ > kDropRenders) {
            pixels_ = {};
            filled_ = {};
        }
        return;
    }
    idle_ = 0;
    const int spansPerRow = (width + kSpan - 1) / kSpan;
    if (begin) {
        bottom_.keep(&stack, count - still, still);
        pixels_.resize(std::size_t(width) * std::size_t(height));
        filled_.assign(std::size_t(height) * std::size_t(spansPerRow), 0);
    }
    stack.flat = {count - bottom_.count(), pixels_.data(), filled_.data(), width, spansPerRow};
}

} // namespace divezuz::image_detail
