#pragma once
/// A still layer's samples kept from one frame to the next: what each output pixel takes from a layer
/// that reads a picture no one changes (a bitmap's or a texture's bytes) through the same placement,
/// crops, mask and opacity as before, so that a scaled or turned still is filtered and decoded once
/// rather than every frame. Filled a span at a time, when a frame first needs that span.

#include "platform/image/RasterLayers.h"
#include "platform/image/RecipeChange.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace divezuz::image_detail {

struct LayerSamples {
    FlatLayer layer;   ///< what the samples are of (its node aside, which is new each frame)
    BitmapRef picture; ///< held so that no other picture can take its address while the samples stand
    Box bounds;        ///< the output's pixels, rows from the top
    int width = 0, height = 0;
    int col0 = 0, col1 = 0, row0 = 0, row1 = 0;
    int spansPerRow = 0;
    /// A pixel's sample as the layers above add it (see FlatLayer::sampled), 0 where the layer adds
    /// nothing.
    std::vector<std::uint32_t> samples;
    std::vector<std::uint8_t> filled; ///< a span's pixels are known: [row × spansPerRow + span]
    std::uint64_t lastUse = 0;

    std::size_t pixels() const { return std::size_t(col1 - col0) * std::size_t(row1 - row0); }
    /// Index of the output pixel (col, row) in `samples`.
    std::size_t at(int col, int row) const {
        return std::size_t(row - row0) * std::size_t(col1 - col0) + std::size_t(col - col0);
    }
};

/// The samples kept by one rendering thread, for a layer that reads a picture the same way as in the
/// render before. Planning a frame that reads the same stills as the frame before allocates nothing.
class LayerSampleCache {
public:
    /// Points each still layer of `stack` that its samples pay for at its kept samples (made when new),
    /// for an output of `width` × `height` pixels over `bounds`. Called for every render of the thread,
    /// layered or not, so that samples no longer used let their pictures go.
    void attach(LayerStack& stack, const Box& bounds, int width, int height);

    /// How many layers of the last render read kept samples.
    int layersKept() const { return layersKept_; }
    /// The bytes the samples hold, over all layers.
    std::size_t bytesHeld() const;

private:
    /// At most this many pixels' samples are kept, over all layers: four canvases' worth at 1080p
    /// (33 MB), so that the stills of a vertical canvas, or sixteen stills of a landscape one, all fit.
    static constexpr std::size_t kBudgetPixels = std::size_t(4) * 1920 * 1088;
    /// Samples not used by this many renders in a row let their picture go, and after many more (ten
    /// seconds at 60 frames a second), their memory.
    static constexpr std::uint64_t kIdleRenders = 8;
    static constexpr std::uint64_t kDropRenders = 600;
    std::vector<std::unique_ptr<LayerSamples>> entries_;
    std::uint64_t renders_ = 0;
    int layersKept_ = 0;
};

/// Whether `a` and `b` read the same picture in the same way (their nodes aside).
bool sameLayer(const FlatLayer& a, const FlatLayer& b);

/// The intermediates one rendering thread keeps from one render to the next (see Node::kept): a picture
/// that stays the same, its filters say, is drawn into its intermediate once rather than every render.
/// The intermediate of a picture that went is drawn over by a later one: the next picture of its stream
/// draws over it only where the two differ, another takes the storage of a picture no render has drawn
/// since the one before the last; renders allocate nothing once that has grown.
class KeptGrids final : public KeptChanges {
public:
    /// Called at the start of each top-level render; storage no render has used for long is let go.
    void nextRender();
    /// The kept intermediate of `node` when it covers `region`.
    const RasterGrid* find(const Node& node, const Box& region);
    /// The intermediate of the picture before `node` in its stream, now `node`'s, when it covers just
    /// `region` and no part of this render drew it: the caller draws `part` of it again (where the two
    /// pictures differ, within `region`, whole pixels; it may be empty).
    RasterGrid* renew(const Node& node, const Box& region, ChangedArea& part);
    /// Storage to draw `node`'s intermediate into, for the caller to fill: its own, or that of a picture
    /// no render has drawn since the one before the last, or new.
    RasterGrid& take(const Node& node);
    /// How many intermediates are held.
    std::size_t held() const { return entries_.size(); }

    bool changedSince(std::uint64_t before, std::uint64_t now, ChangedArea& changed) const override;

private:
    struct Entry {
        std::uint64_t kept = 0;
        std::uint64_t lastUse = 0;
        std::unique_ptr<RasterGrid> grid;
        std::uint64_t stream = 0;
        /// What the intermediate was drawn from, for the next picture of the stream to compare with;
        /// not held when it reads video frames or textures, whose buffers it would hold.
        NodeRef recipe;
        /// The picture it was drawn over, and where it was drawn again (0: drawn whole).
        std::uint64_t from = 0;
        ChangedArea changed;
    };
    /// Ten seconds at 60 frames a second.
    static constexpr std::uint64_t kDropRenders = 600;
    std::vector<Entry> entries_;
    std::uint64_t renders_ = 0;
};

} // namespace divezuz::image_detail
