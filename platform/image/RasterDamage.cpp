#include "platform/image/RasterDamage.h"

#include "platform/image/RasterSamples.h"

#include <algorithm>
#include <atomic>

namespace divezuz::image_detail {

namespace {

std::atomic<bool> reuse{true};
/// Stamps of drawn frames, unique across threads and outputs.
std::atomic<std::uint64_t> stamps{1};

/// Whether `now` draws what `before` drew: a constant colour or a still picture (whose bytes never
/// change, and which `held` keeps at its address) read the same way. A video frame's buffer is filled
/// afresh at the same address, and a layer the general evaluator draws is not compared here: the
/// recipes of both tell where they changed.
bool unchanged(const FlatLayer& before, const BitmapRef& held, const FlatLayer& now) {
    if (!now.fast || !before.fast) return false;
    if (!now.solid && !(now.still && *now.still && held.get() == now.still->get())) return false;
    return sameLayer(before, now);
}

} // namespace

void reuseDrawnFrames(bool on) {
    reuse.store(on, std::memory_order_relaxed);
}

void DrawnFrame::begin(const NodeRef& root, const LayerStack* stack, const Box& bounds, int width, int height,
                       const Output& output, const KeptChanges& kept) {
    // A frame drawn from layers and one drawn whole may round differently: only frames drawn the
    // same way take spans from one another.
    const bool sameOutput = reuse.load(std::memory_order_relaxed) && (count_ >= 0) == bool(stack) &&
                            drew(bounds, width, height, output);
    bounds_ = bounds;
    width_ = width;
    height_ = height;
    output_ = output;
    spansPerRow_ = (width + kSpan - 1) / kSpan;
    current_ = (current_ + 1) % kHistory;
    stamps_[current_] = stamps.fetch_add(1, std::memory_order_relaxed);
    // Sized on the first frame of an output, so that the next ones allocate nothing.
    for (int p = 0; p < 2; ++p)
        bytes_[p].resize(output.rowBytes[p] * std::size_t(output.rows[p]));
    const std::size_t spans = std::size_t(height) * std::size_t(spansPerRow_);
    if (marks_[current_].size() != spans) {
        // Every frame's marks sized at once, so that the frames after allocate nothing; those of the
        // frames before, of another size, no longer tell anything.
        for (int k = 0; k < kHistory; ++k) {
            marks_[k].assign(spans, 0);
            whole_[k] = true;
        }
        stale_.assign(spans, 0);
    }
    std::vector<std::uint8_t>& marks = marks_[current_];
    all_ = !sameOutput;
    if (!all_ && !stack) {
        // Not a stack of layers (a canvas scaled for its preview, say): where the pictures differ.
        std::fill(marks.begin(), marks.end(), std::uint8_t(0));
        const ChangedArea changed = recipeChange(*root_, *root, &kept).intersect(bounds);
        for (int i = 0; i < changed.count() && !all_; ++i)
            damage(changed[i]);
    } else if (!all_) {
        std::fill(marks.begin(), marks.end(), std::uint8_t(0));
        const int before = count_, now = stack->count;
        auto damageLayer = [&](const FlatLayer& f) { damage(f.reach); };
        if (before == now) {
            // The same number of layers: each compared with the one in its place.
            for (int l = 0; l < now && !all_; ++l) {
                const FlatLayer &was = layers_[l].layer, &is = stack->layers[l];
                if (unchanged(was, layers_[l].picture, is)) continue;
                if (was.node && is.node) {
                    // Where the two draw differently is all that can differ.
                    const ChangedArea changed =
                        recipeChange(*was.node, *is.node, &kept).intersect(was.reach.unite(is.reach));
                    for (int i = 0; i < changed.count() && !all_; ++i)
                        damage(changed[i]);
                } else {
                    damageLayer(was);
                    damageLayer(is);
                }
            }
        } else {
            // Layers came or went: those between the unchanged top and the unchanged bottom differ.
            int top = 0, bottom = 0;
            while (top < std::min(before, now) &&
                   unchanged(layers_[top].layer, layers_[top].picture, stack->layers[top]))
                ++top;
            while (bottom < std::min(before, now) - top &&
                   unchanged(layers_[before - 1 - bottom].layer, layers_[before - 1 - bottom].picture,
                             stack->layers[now - 1 - bottom]))
                ++bottom;
            for (int l = top; l < before - bottom && !all_; ++l)
                damageLayer(layers_[l].layer);
            for (int l = top; l < now - bottom && !all_; ++l)
                damageLayer(stack->layers[l]);
        }
    }
    whole_[current_] = all_;
    drawnSpans_ = all_ ? spans : std::size_t(std::count(marks.begin(), marks.end(), std::uint8_t(1)));
    // This frame's layers, for the next one to compare with.
    count_ = stack ? stack->count : -1;
    for (int l = 0; l < LayerStack::kMaxLayers; ++l) {
        Layer& held = layers_[l];
        if (l >= std::max(count_, 0)) {
            held.picture.reset();
            held.layer.node = nullptr;
            continue;
        }
        const FlatLayer& f = stack->layers[l];
        held.layer = f;
        held.layer.still = nullptr;
        if (f.still && f.fast)
            held.picture = *f.still;
        else
            held.picture.reset();
    }
    // The layers' nodes are parts of the root: held with it until the next frame has compared them.
    root_ = root;
}

bool DrawnFrame::heldSince(std::uint64_t held) {
    if (held == 0 || all_) return false;
    const std::size_t size = marks_[current_].size();
    stale_.assign(size, 0);
    // Back from the frame before this one to the held one, each frame's drawn spans.
    for (int back = 1; back < kHistory; ++back) {
        const int k = (current_ - back + kHistory) % kHistory;
        if (stamps_[k] == held) return true;
        if (whole_[k] || marks_[k].size() != size) return false;
        const std::uint8_t* drawn = marks_[k].data();
        for (std::size_t i = 0; i < size; ++i)
            stale_[i] |= drawn[i];
    }
    return false;
}

bool DrawnFrame::drew(const Box& bounds, int width, int height, const Output& output) const {
    return root_ && bounds == bounds_ && width == width_ && height == height_ &&
           output.format == output_.format && output.rowBytes[0] == output_.rowBytes[0] &&
           output.rows[0] == output_.rows[0] && output.rowBytes[1] == output_.rowBytes[1] &&
           output.rows[1] == output_.rows[1];
}

DrawnFrame& DrawnFrames::forOutput(const Box& bounds, int width, int height,
                                   const DrawnFrame::Output& output) {
    int chosen = 0;
    for (int i = 0; i < kOutputs; ++i) {
        if (frames_[i].drew(bounds, width, height, output)) {
            chosen = i;
            break;
        }
        if (lastUse_[i] < lastUse_[chosen]) chosen = i;
    }
    lastUse_[chosen] = ++uses_;
    return frames_[chosen];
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
        std::uint8_t* spans = marks() + std::size_t(row) * std::size_t(spansPerRow_);
        std::fill(spans + first, spans + last + 1, std::uint8_t(1));
    }
}

} // namespace divezuz::image_detail
