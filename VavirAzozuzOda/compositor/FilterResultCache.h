#pragma once
/// Filtered still pictures, baked once into a GPU texture (a bitmap on the CPU renderer) and drawn from it
/// while the source hands out the identical picture with the same filters. On the CPU renderer a chain
/// that runs a kernel or a blur is kept from the first sight of each picture: worked out once at the size
/// it is filtered at (its own, or the smaller one it is shown at) and drawn from there while the picture
/// stays, so that a clip's every frame is filtered once, however many canvas frames show it. One slot per
/// source id, made when the compositor takes a collection (ids that left are dropped with it); inside a
/// slot every render thread has its own entry, so the frame path needs neither a lock nor an allocation
/// of its own.

#include "VavirAzozuzOda/filters/FilterAssets.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "platform/foundation/Uuid.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace divezuz {

class FilterResultCache {
public:
    /// The threads that cache: one per canvas, and the views thread.
    static constexpr int kThreads = 3;
    /// Largest picture baked: 4096 × 4096.
    static constexpr double kMaxPixels = 16'777'216.0;
    /// A kept picture shown this many frames in a row is a still, baked as one once the thread holds it
    /// worked out whole: its bitmap is drawn as the canvas's other stills are. A clip's frames come far
    /// fewer times, and are never baked.
    static constexpr int kStillSights = 8;

    struct Entry {
        Image input; ///< compared by identity, never by content
        /// The list recorded, kept alive by `owner` (the descriptor table it lives in), so recording
        /// never copies a list.
        std::shared_ptr<const void> owner;
        const std::vector<FilterSpec>* filters = nullptr;
        /// How much smaller the input was made before it was filtered (see FilterResources).
        Size scale{1, 1};
        std::optional<Image> output;
        /// `output` is the kept chain, not yet baked; `sights` counts the frames that showed it.
        bool kept = false;
        int sights = 0;
        bool used = false;
        /// The source's kept pictures follow one another: each is drawn over the one before where they
        /// differ (0 until the first is kept).
        std::uint64_t stream = 0;
    };
    struct Slot {
        std::array<Entry, kThreads> entries;
    };
    using Slots = std::unordered_map<Uuid, std::shared_ptr<Slot>>;

    /// Slots for `ids`, sharing those of `previous` that are kept.
    static std::shared_ptr<const Slots> slotsFor(const std::vector<Uuid>& ids, const Slots* previous);

    /// Render thread `thread`: the baked picture for this very input and filter list, filtered made smaller
    /// by `scale`.
    static std::optional<Image> lookup(const Slots& slots, int thread, const Uuid& id, const Image& input,
                                       const std::vector<FilterSpec>& filters, Size scale = {1, 1});
    /// Render thread `thread`: as lookup, for a frame that will draw what it finds, counted as one
    /// more sight of a kept picture; the sight that makes a kept picture a still bakes it.
    static std::optional<Image> reuse(const Slots& slots, int thread, const Uuid& id, const Image& input,
                                      const std::vector<FilterSpec>& filters, Size scale = {1, 1});
    /// Render thread `thread`: records the input, or bakes `output` when the same input and filters
    /// come again, the chain is still and everything it needs is loaded. On the CPU renderer a costly
    /// chain is kept from the first sight instead (see keeps).
    static void store(const Slots& slots, int thread, const Uuid& id, const Image& input,
                      const std::vector<FilterSpec>& filters, const std::shared_ptr<const void>& owner,
                      const Image& output, const FilterAssets* assets, bool canBake, Size scale = {1, 1});

    /// No filter moves the picture over time.
    static bool isStill(const std::vector<FilterSpec>& filters);
    /// Every kernel and file the enabled filters need is there.
    static bool isComplete(const std::vector<FilterSpec>& filters, const FilterAssets* assets);
    /// An enabled filter runs a kernel or a blur: per canvas pixel it would read its input many times.
    static bool isCostly(const std::vector<FilterSpec>& filters);
    /// Whether bakes draw with the CPU renderer, which keeps costly chains from their first sight.
    static bool keeps();
    /// The picture rendered once: into a texture on the GPU, into a bitmap on the CPU; none for a bad
    /// size.
    static std::optional<Image> bake(const Image& image);
};

} // namespace divezuz
