#pragma once
/// Filtered still pictures, baked once into a GPU texture (a bitmap on the CPU renderer) and drawn from it
/// while the source hands out the identical picture with the same filters. One slot per source id, made when
/// the compositor takes a collection (ids that left are dropped with it); inside a slot every render thread
/// has its own entry, so the frame path needs neither a lock nor an allocation of its own.

#include "VavirAzozuzOda/filters/FilterAssets.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "platform/foundation/Uuid.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"

#include <array>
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

    struct Entry {
        Image input; ///< compared by identity, never by content
        /// The list recorded, kept alive by `owner` (the descriptor table it lives in), so recording
        /// never copies a list.
        std::shared_ptr<const void> owner;
        const std::vector<FilterSpec>* filters = nullptr;
        std::optional<Image> output;
        bool used = false;
    };
    struct Slot {
        std::array<Entry, kThreads> entries;
    };
    using Slots = std::unordered_map<Uuid, std::shared_ptr<Slot>>;

    /// Slots for `ids`, sharing those of `previous` that are kept.
    static std::shared_ptr<const Slots> slotsFor(const std::vector<Uuid>& ids, const Slots* previous);

    /// Render thread `thread`: the baked picture for this very input and filter list.
    static std::optional<Image> lookup(const Slots& slots, int thread, const Uuid& id, const Image& input,
                                       const std::vector<FilterSpec>& filters);
    /// Render thread `thread`: records the input, or bakes `output` when the same input and filters
    /// come again, the chain is still and everything it needs is loaded.
    static void store(const Slots& slots, int thread, const Uuid& id, const Image& input,
                      const std::vector<FilterSpec>& filters, const std::shared_ptr<const void>& owner,
                      const Image& output, const FilterAssets* assets, bool canBake);

    /// No filter moves the picture over time.
    static bool isStill(const std::vector<FilterSpec>& filters);
    /// Every kernel and file the enabled filters need is there.
    static bool isComplete(const std::vector<FilterSpec>& filters, const FilterAssets* assets);
    /// The picture rendered once: into a texture on the GPU, into a bitmap on the CPU; none for a bad
    /// size.
    static std::optional<Image> bake(const Image& image);
};

} // namespace divezuz
