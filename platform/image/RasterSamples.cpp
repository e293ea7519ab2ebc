#include "platform/image/RasterSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz::image_detail {

namespace {

template <typename T> bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool sameLayer(const FlatLayer& a, const FlatLayer& b) {
    if (!(a.reach == b.reach) || a.fast != b.fast || a.spaces != b.spaces || a.maskSpace != b.maskSpace ||
        a.maskAlpha != b.maskAlpha || a.faded != b.faded || a.video != b.video ||
        a.filteredEncoded != b.filteredEncoded || a.solid != b.solid || a.base != b.base ||
        a.chroma != b.chroma || a.bytesPerRow != b.bytesPerRow || a.floats != b.floats ||
        a.width != b.width || a.height != b.height || a.ri != b.ri || a.gi != b.gi || a.bi != b.bi ||
        !sameBits(a.sx, b.sx) || !sameBits(a.ox, b.ox) || !sameBits(a.sy, b.sy) || !sameBits(a.oy, b.oy))
        return false;
    for (int s = 0; s < a.spaces; ++s)
        if (!sameBits(a.space[s], b.space[s])) return false;
    return sameBits(a.maskCx, b.maskCx) && sameBits(a.maskCy, b.maskCy) && sameBits(a.maskHx, b.maskHx) &&
           sameBits(a.maskHy, b.maskHy) && sameBits(a.maskRadius, b.maskRadius) &&
           sameBits(a.maskColor, b.maskColor) && sameBits(a.opacity, b.opacity) && sameBits(a.color, b.color);
}

std::size_t LayerSampleCache::bytesHeld() const {
    std::size_t bytes = 0;
    for (const auto& e : entries_)
        bytes += e->samples.capacity() * sizeof(std::uint32_t) + e->filled.capacity();
    return bytes;
}

void LayerSampleCache::attach(LayerStack& stack, const Box& bounds, int width, int height) {
    ++renders_;
    layersKept_ = 0;
    // Samples unused for a while let their picture go, and later their memory.
    std::erase_if(entries_, [&](const auto& e) { return renders_ - e->lastUse > kDropRenders; });
    std::size_t held = 0;
    for (auto& e : entries_) {
        if (e->picture && renders_ - e->lastUse > kIdleRenders) e->picture.reset();
        held += e->samples.capacity();
    }
    OutputArea spans[LayerStack::kMaxLayers];
    int order[LayerStack::kMaxLayers];
    int candidates = 0;
    for (int l = 0; l < stack.count; ++l) {
        stack.samples[l] = nullptr;
        const FlatLayer& f = stack.layers[l];
        if (!f.sampled) continue;
        if (outputArea(f.reach, bounds, width, height, spans[l]) && !spans[l].empty())
            order[candidates++] = l;
    }
    // The largest layers first: each kept pixel saves the same, so the budget goes furthest on them
    // (a full-canvas still is kept before the smaller ones above it, which could leave it no room).
    std::sort(order, order + candidates, [&](int a, int b) {
        const std::size_t pa = spans[a].pixels(), pb = spans[b].pixels();
        return pa != pb ? pa > pb : a < b;
    });
    for (int k = 0; k < candidates; ++k) {
        const int l = order[k];
        const FlatLayer& f = stack.layers[l];
        const auto [col0, col1, row0, row1] = spans[l];
        auto readsAlike = [&](const LayerSamples& e) {
            return e.bounds == bounds && e.width == width && e.height == height && e.col0 == col0 &&
                   e.col1 == col1 && e.row0 == row0 && e.row1 == row1 && sameLayer(e.layer, f);
        };
        // This picture's samples not yet taken by another layer, read alike if some are.
        LayerSamples* kept = nullptr;
        for (auto& e : entries_)
            if (e->picture.get() == f.still->get() && e->lastUse != renders_ && (!kept || readsAlike(*e)))
                kept = e.get();
        const bool same = kept && readsAlike(*kept);
        const std::size_t pixels = std::size_t(col1 - col0) * std::size_t(row1 - row0);
        if (!kept) {
            // Free samples that hold enough already, or new ones within the budget.
            for (auto& e : entries_)
                if (!e->picture && e->samples.capacity() >= pixels) {
                    kept = e.get();
                    break;
                }
            if (!kept) {
                // Room is made from samples no picture holds, and from those of the smaller layers of
                // this frame still to come, which would otherwise keep this one out frame after frame.
                auto smallerToCome = [&](const LayerSamples& e) {
                    if (e.lastUse == renders_) return false;
                    for (int j = k + 1; j < candidates; ++j)
                        if (stack.layers[order[j]].still->get() == e.picture.get()) return true;
                    return false;
                };
                for (auto it = entries_.begin(); it != entries_.end() && held + pixels > kBudgetPixels;)
                    if (!(*it)->picture || smallerToCome(**it)) {
                        held -= (*it)->samples.capacity();
                        it = entries_.erase(it);
                    } else
                        ++it;
                if (held + pixels > kBudgetPixels) continue;
                entries_.push_back(std::make_unique<LayerSamples>());
                kept = entries_.back().get();
            }
        }
        kept->lastUse = renders_;
        if (same) {
            stack.samples[l] = kept;
            ++layersKept_;
            continue;
        }
        // Read another way than before (or first seen): kept from the next frame on, if it stays so, so
        // that a layer moving every frame fills nothing that is never read again.
        if (kept->samples.capacity() < pixels) {
            const std::size_t more = pixels - kept->samples.capacity();
            if (held + more > kBudgetPixels) {
                kept->picture.reset();
                continue;
            }
            held += more;
        }
        kept->layer = f;
        kept->layer.node = nullptr;
        kept->layer.still = nullptr;
        kept->picture = *f.still;
        kept->bounds = bounds;
        kept->width = width;
        kept->height = height;
        kept->col0 = col0;
        kept->col1 = col1;
        kept->row0 = row0;
        kept->row1 = row1;
        kept->spansPerRow = (width + kSpan - 1) / kSpan;
        kept->samples.resize(pixels);
        kept->filled.assign(std::size_t(row1 - row0) * std::size_t(kept->spansPerRow), 0);
    }
}

void KeptGrids::nextRender() {
    ++renders_;
    std::erase_if(entries_, [&](const Entry& e) { return e.lastUse + kDropRenders < renders_; });
}

const RasterGrid* KeptGrids::find(const Node& node, const Box& region) {
    for (Entry& e : entries_) {
        if (e.kept != node.kept) continue;
        const Box& b = e.grid->box;
        if (!(region.x0 >= b.x0 && region.y0 >= b.y0 && region.x1 <= b.x1 && region.y1 <= b.y1))
            return nullptr;
        e.lastUse = renders_;
        return e.grid.get();
    }
    return nullptr;
}

RasterGrid* KeptGrids::renew(const Node& node, const Box& region, ChangedArea& part) {
    if (!node.stream) return nullptr;
    // The stream's latest picture, which the next one differs from least.
    Entry* latest = nullptr;
    for (Entry& e : entries_)
        if (e.stream == node.stream && (!latest || e.lastUse > latest->lastUse)) latest = &e;
    if (latest && latest->recipe && latest->lastUse != renders_ && latest->grid->box == region) {
        Entry& e = *latest;
        part = recipeChange(*e.recipe, *node.inputs[0], this).mapped([&](const Box& b) {
            return b.intersect(region).integral().intersect(region);
        });
        e.from = e.kept;
        e.changed = part;
        e.kept = node.kept;
        e.lastUse = renders_;
        e.recipe = readsLiveBuffers(*node.inputs[0]) ? nullptr : node.inputs[0];
        e.grid->node = &node;
        return e.grid.get();
    }
    return nullptr;
}

RasterGrid& KeptGrids::take(const Node& node) {
    Entry* chosen = nullptr;
    for (Entry& e : entries_)
        if (e.kept == node.kept) {
            chosen = &e;
            break;
        }
    // The largest storage of a picture that neither this render nor the one before drew: one the last
    // render drew may still be drawn by this one, further on, and would then be drawn again.
    if (!chosen)
        for (Entry& e : entries_)
            if (e.lastUse + 1 < renders_ &&
                (!chosen || e.grid->pixels.capacity() > chosen->grid->pixels.capacity()))
                chosen = &e;
    if (!chosen) {
        entries_.emplace_back();
        entries_.back().grid = std::make_unique<RasterGrid>();
        chosen = &entries_.back();
    }
    chosen->kept = node.kept;
    chosen->lastUse = renders_;
    chosen->grid->node = &node;
    chosen->stream = node.stream;
    chosen->recipe = node.stream && !readsLiveBuffers(*node.inputs[0]) ? node.inputs[0] : nullptr;
    chosen->from = 0;
    chosen->changed = {};
    return *chosen->grid;
}

bool KeptGrids::changedSince(std::uint64_t before, std::uint64_t now, ChangedArea& changed) const {
    for (const Entry& e : entries_)
        if (e.kept == now) {
            if (e.from != before || !before) return false;
            changed = e.changed;
            return true;
        }
    return false;
}

} // namespace divezuz::image_detail
