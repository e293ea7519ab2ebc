/*
 * Remembers the filtered picture of each source, separately for each render thread, so an
 * unchanged picture need not be filtered again. A frame asks reuse first and hands a freshly
 * filtered result to store on a miss. Store either records the input and bakes when it comes
 * again, or, with the CPU renderer and a costly chain, keeps the result at once and leaves the
 * bake to reuse after enough sights. Entries are changed without a lock, so a thread number must
 * belong to one running thread.
 */
#include "VavirAzozuzOda/compositor/FilterResultCache.h"

#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "platform/image/ImageFilters.h"
#include "platform/image/Texture.h"

#include <algorithm>
#include <cmath>

namespace divezuz {
namespace {

// The address test is the cheap usual case. Comparing contents lets an entry survive a new
// descriptor table whose list for this source is equal.
bool sameFilters(const std::vector<FilterSpec>* recorded, const std::vector<FilterSpec>& b) {
    return recorded && (recorded == &b || *recorded == b);
}

// Identity of the image node decides, so a new picture with the same pixels is a miss. A different
// scale is a miss too, because the filters then ran on another size.
bool holds(const FilterResultCache::Entry& entry, const Image& input, const std::vector<FilterSpec>& filters,
           Size scale) {
    return entry.used && entry.input.node() == input.node() && sameFilters(entry.filters, filters) &&
           entry.scale.width == scale.width && entry.scale.height == scale.height;
}

// Made on first use and then kept, so keeps and bake base their choice of GPU or CPU on the same
// context.
ImageContext& bakeContext() {
    static ImageContext context("Rurezov.filterCache");
    return context;
}

} // namespace

// Surviving ids share the very slot of the previous table, so their pictures outlive a collection
// change and snapshots old and new see the same entries. A repeated id keeps its first slot.
std::shared_ptr<const FilterResultCache::Slots> FilterResultCache::slotsFor(const std::vector<Uuid>& ids,
                                                                            const Slots* previous) {
    auto slots = std::make_shared<Slots>();
    for (const Uuid& id : ids) {
        std::shared_ptr<Slot> slot;
        if (previous)
            if (auto found = previous->find(id); found != previous->end()) slot = found->second;
        if (!slot) slot = std::make_shared<Slot>();
        slots->emplace(id, std::move(slot));
    }
    return slots;
}

// Render thread: only this thread's entry is touched.
std::optional<Image> FilterResultCache::lookup(const Slots& slots, int thread, const Uuid& id,
                                               const Image& input, const std::vector<FilterSpec>& filters,
                                               Size scale) {
    // A negative thread number, the default of a render context, turns caching off here and in
    // store.
    if (thread < 0 || thread >= kThreads) return std::nullopt;
    auto found = slots.find(id);
    if (found == slots.end()) return std::nullopt;
    const Entry& entry = found->second->entries[std::size_t(thread)];
    if (!holds(entry, input, filters, scale)) return std::nullopt;
    // Empty when the input was only recorded and nothing has been baked or kept for it yet.
    return entry.output;
}

// Render thread: only this thread's entry is touched; a bake renders on this thread.
std::optional<Image> FilterResultCache::reuse(const Slots& slots, int thread, const Uuid& id,
                                              const Image& input, const std::vector<FilterSpec>& filters,
                                              Size scale) {
    auto found = lookup(slots, thread, id, input, filters, scale);
    if (!found) return found;
    Entry& entry = slots.find(id)->second->entries[std::size_t(thread)];
    // Baked entries are not counted. Store counts the first sight, so the seventh reuse reaches 8
    // and tries the bake. If the picture is not held whole then, each later sight tries again.
    if (!entry.kept || ++entry.sights < kStillSights) return found;
    // Baked from the kept chain when this thread holds it worked out whole: one pass at its size. A
    // picture shown only in part (a layer that crops it) stays kept: baking it would work out the rest
    // of its filters for one frame.
    if (!keptWhole(*found)) return found;
    // Cleared before the bake, so a failed one is not repeated every frame; the kept picture
    // simply stays in use.
    entry.kept = false;
    if (auto baked = bake(*found)) entry.output = std::move(baked);
    return entry.output;
}

// Render thread: as lookup; baking renders on this thread's own context.
void FilterResultCache::store(const Slots& slots, int thread, const Uuid& id, const Image& input,
                              const std::vector<FilterSpec>& filters,
                              const std::shared_ptr<const void>& owner, const Image& output,
                              const FilterAssets* assets, bool canBake, Size scale) {
    if (thread < 0 || thread >= kThreads) return;
    auto found = slots.find(id);
    if (found == slots.end()) return;
    Entry& entry = found->second->entries[std::size_t(thread)];
    // The same input has come again. An existing output is left alone; otherwise a bake that is
    // not possible yet, or fails, is tried again at the next store.
    if (holds(entry, input, filters, scale)) {
        if (entry.output) return;
        if (!canBake || !isStill(filters) || !isComplete(filters, assets)) return;
        entry.output = bake(output);
        return;
    }
    entry.used = true;
    entry.input = input;
    // Owner and filters must be set together: the entry holds only a pointer to the list, and the
    // owner is what keeps that list alive.
    entry.owner = owner;
    entry.filters = &filters;
    entry.scale = scale;
    // The entry now matches the new input, so an output left from the old one would be returned
    // for the wrong picture.
    entry.output.reset();
    entry.kept = false;
    entry.sights = 1;
    // Kept only when nothing the chain needs is still to come, and nothing in it moves with time.
    if (!canBake || !keeps() || !isCostly(filters) || !isStill(filters) || !isComplete(filters, assets))
        return;
    // The stream number is not reset with the input, so successive pictures of this source on this
    // thread stay in one stream.
    if (!entry.stream) entry.stream = newKeptStream();
    entry.output = keptPicture(output, entry.stream);
    entry.kept = true;
}

// A scroll with both speeds at 0 counts as still; any other speed changes the picture with time,
// so a stored result would freeze it.
bool FilterResultCache::isStill(const std::vector<FilterSpec>& filters) {
    return std::none_of(filters.begin(), filters.end(), [](const FilterSpec& f) {
        return f.kind == FilterKind::scroll && (f.value("speedX") != 0 || f.value("speedY") != 0);
    });
}

// Guards against fixing an unfinished picture in the cache. Disabled filters are ignored, and an
// empty list is complete.
bool FilterResultCache::isComplete(const std::vector<FilterSpec>& filters, const FilterAssets* assets) {
    bool kernels = FilterKernels::state() == FilterKernels::State::ready;
    for (const FilterSpec& f : filters) {
        if (!f.enabled) continue;
        if (FilterChain::needsKernel(f.kind) && !kernels) return false;
        if (f.kind != FilterKind::lut && f.kind != FilterKind::imageMask) continue;
        if (!f.file || !assets) return false;
        bool isMask = f.kind == FilterKind::imageMask;
        const FilterAsset* asset = assets->find(f.file->path, isMask);
        // A file being loaded again counts as not ready even if an older asset exists, since a
        // bake now would hold on to the old one.
        if (!asset || asset->failure() || assets->isLoading(f.file->path, isMask)) return false;
    }
    return true;
}

bool FilterResultCache::isCostly(const std::vector<FilterSpec>& filters) {
    return std::any_of(filters.begin(), filters.end(), [](const FilterSpec& f) {
        return f.enabled && (FilterChain::needsKernel(f.kind) || f.kind == FilterKind::blur);
    });
}

bool FilterResultCache::keeps() {
    return !bakeContext().usesGpu();
}

std::optional<Image> FilterResultCache::bake(const Image& image) {
    Rect e = image.extent();
    // Written as a negated test so that NaN sizes fail as well. The upper bound rejects unbounded
    // extents before the conversion to int.
    if (e.isNull() || !(e.width() >= 1 && e.height() >= 1) || e.width() > 1e9 || e.height() > 1e9)
        return std::nullopt;
    double w = std::ceil(e.width()), h = std::ceil(e.height());
    // The limit is on area, not on each side: 8192 × 2048 passes just as 4096 × 4096 does. Partial
    // pixels are rounded up first, so a width of 100.2 counts as 101.
    if (w * h > kMaxPixels) return std::nullopt;
    ImageContext& context = bakeContext();
    // Moves the extent's corner to 0,0, where the target begins; without it, content at other
    // coordinates would fall outside the rendered rectangle.
    Image moved = image.transformedBy(AffineTransform::translation(-e.minX(), -e.minY()));
    if (context.usesGpu()) {
        auto texture = Texture::make(int(w), int(h));
        if (!texture) return std::nullopt;
        context.render(moved, *texture, Rect(0, 0, w, h));
        return Image::fromTexture(texture);
    }
    // The CPU renderer keeps the still as a bitmap: drawing it again skips every filter.
    auto bitmap = context.createBitmap(moved, Rect(0, 0, w, h));
    if (!bitmap) return std::nullopt;
    return Image::fromBitmap(std::make_shared<const Bitmap>(std::move(*bitmap)));
}

} // namespace divezuz
