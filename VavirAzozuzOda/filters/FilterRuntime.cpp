/*
 * Loads LUT and mask files for filters, bakes weakened LUTs and hands the results out as
 * snapshots. A request resolves the file reference and stats the file, and a worker loads it only
 * if that version is neither held nor loading. Storing the result evicts old files, starts the
 * bakes that were waiting for it and publishes. All maps and counters are guarded by mutex_; jobs
 * and snapshots are gathered under it but queued and delivered after it is released, because both
 * lead to code that locks it again or belongs to others.
 */
#include "VavirAzozuzOda/filters/FilterRuntime.h"

#include "VavirAzozuzOda/model/FilterOp.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/image/GPUTextures.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>

namespace divezuz {
namespace {

constexpr const char* kNotFound = "The file can't be found.";
constexpr const char* kLUTUnreadable = "The LUT file can't be read.";
constexpr const char* kMaskUnreadable = "The mask image can't be read.";

// A failure is kept as an asset like a loaded file, so status() can give its message and an
// unchanged bad file isn't read again.
std::shared_ptr<const FilterAsset> failed(std::string message) {
    return std::make_shared<FilterAsset>(FilterAsset{std::move(message)});
}

std::string urlKey(const FileRef& ref) {
    std::string key = ref.path;
    if (ref.bookmark) {
        // The zero byte keeps path and bookmark apart: "ab" with "c" and "a" with "bc" would
        // otherwise share a key.
        key.push_back('\0');
        key.append(ref.bookmark->begin(), ref.bookmark->end());
    }
    return key;
}

} // namespace

FilterRuntime::FileKey FilterRuntime::FileKey::of(const std::filesystem::path& path) {
    FileKey key{path.string(), std::nullopt, std::nullopt};
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // Nanoseconds become the fraction: 12 s and 500000000 ns give 12.5.
        key.modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        key.size = std::int64_t(info.st_size);
    }
    return key;
}

FilterRuntime& FilterRuntime::shared() {
    // Never deleted, so pool jobs holding `this` still find it while the process exits.
    static FilterRuntime* runtime = new FilterRuntime();
    return *runtime;
}

FilterRuntime::FilterRuntime() : current_(std::make_shared<FilterAssets>()) {}

void FilterRuntime::setFileAccess(FilterFileAccess access) {
    std::lock_guard lock(mutex_);
    access_ = std::move(access);
}

void FilterRuntime::prepare(const FilterSpec& spec, const FileResolver& resolve) {
    if (spec.kind != FilterKind::lut && spec.kind != FilterKind::imageMask) return;
    if (!spec.file) return;
    bool isMask = spec.kind == FilterKind::imageMask;
    if (!isMask) {
        // A LUT below full intensity is applied as one baked cube once the bake is done.
        FilterOp op = makeFilterOp(spec);
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            auto lut = std::get_if<filterop::Lut>(&op);
            // Wishes are kept per filter, so a new intensity replaces the old one. At 0.9994 a
            // bake is wanted; from 0.9995 the LUT counts as full and its wish is dropped.
            if (lut && lut->intensity < 0.9995)
                wishes_[spec.id] = BakeWish{{lut->path, false}, lut->intensity};
            else
                wishes_.erase(spec.id);
            // Needed here because the file may already be loaded; prepareFile would then return
            // without reaching store(), which starts bakes otherwise.
            startBakesLocked(jobs);
        }
        for (auto& job : jobs)
            WorkerPool::shared().async(std::move(job));
    }
    prepareFile(*spec.file, isMask, resolve);
}

void FilterRuntime::prepareFile(const FileRef& file, bool isMask, const FileResolver& resolve) {
    std::optional<std::filesystem::path> url;
    {
        std::lock_guard lock(mutex_);
        if (auto found = urls_.find(urlKey(file)); found != urls_.end()) url = found->second;
    }
    // The resolver is the caller's code, so it runs without the lock. Two threads may both resolve
    // one file; the later answer stays.
    if (!url && resolve) {
        url = resolve(file);
        if (url) {
            std::lock_guard lock(mutex_);
            if (urls_.size() >= 65) urls_.clear();
            urls_[urlKey(file)] = *url;
        }
    }
    Slot slot{file.path, isMask};
    if (!url) {
        store(slot, FileKey{file.path, std::nullopt, std::nullopt}, failed(kNotFound));
        return;
    }
    FileKey key = FileKey::of(*url);
    bool needsLoad = false;
    std::shared_ptr<const FilterAssets> snapshot;
    {
        std::lock_guard lock(mutex_);
        // A failed stat drops the remembered location, so the next request resolves the reference
        // afresh.
        if (!key.modified) urls_.erase(urlKey(file));
        ++stamp_;
        // The same version, even one that failed to load, only gets a newer stamp, which delays
        // its eviction.
        if (auto entry = files_.find(slot); entry != files_.end() && entry->second.key == key) {
            entry->second.stamp = stamp_;
        } else if (auto running = loading_.find(slot); running != loading_.end() && running->second == key) {
        } else {
            loading_[slot] = key;
            needsLoad = true;
            // Counted before the job is queued, so waitUntilIdle() can't slip through in between.
            ++jobs_;
            snapshot = publishLocked();
        }
    }
    if (!needsLoad) return;
    // Delivered before the load is queued, so listeners hear of the loading state before its
    // result.
    notify(std::move(snapshot));
    WorkerPool::shared().async([this, slot, key, path = *url] {
        auto asset = key.modified ? load(path, slot.second) : failed(kNotFound);
        // Bakes that store() starts are counted before jobFinished() takes this load off, so the
        // count doesn't touch zero between a load and its bake.
        store(slot, key, std::move(asset));
        jobFinished();
    });
}

std::shared_ptr<const FilterAsset> FilterRuntime::load(const std::filesystem::path& path, bool isMask) const {
    FilterFileAccess access;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the slow read and decode run without the lock. An accessor that isn't set
        // counts as an unreadable file.
        access = access_;
    }
    if (isMask) {
        std::optional<Bitmap> bitmap = access.decodeImage ? access.decodeImage(path) : std::nullopt;
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return failed(kMaskUnreadable);
        auto shared = std::make_shared<const Bitmap>(std::move(*bitmap));
        return std::make_shared<FilterAsset>(FilterAsset{GPUTextures::image(shared)});
    }
    std::optional<std::string> bytes = access.read ? access.read(path, kMaxFileSize) : std::nullopt;
    if (!bytes) return failed(kLUTUnreadable);
    auto parsed = CubeLUT::parse(*bytes);
    if (!parsed) return failed(parsed.error().message());
    LUTTable table;
    table.dimension = int(parsed->size);
    table.data = std::make_shared<const std::vector<float>>(parsed->colorCubeData());
    if (parsed->hasDomain()) table.domain = std::pair(parsed->domainMin, parsed->domainMax);
    table.title = parsed->title;
    return std::make_shared<FilterAsset>(FilterAsset{std::move(table)});
}

void FilterRuntime::store(const Slot& slot, const FileKey& key, std::shared_ptr<const FilterAsset> asset) {
    std::vector<std::function<void()>> jobs;
    std::shared_ptr<const FilterAssets> snapshot;
    {
        std::lock_guard lock(mutex_);
        // An older load finishing late must not clear the mark of a newer version of the same
        // file.
        if (auto running = loading_.find(slot); running != loading_.end() && running->second == key)
            loading_.erase(running);
        files_[slot] = FileEntry{key, std::move(asset), ++stamp_};
        while (files_.size() > kMaxFiles) {
            auto oldest = files_.end();
            // Finds the lowest stamp among files not in use. With 24 files in use and this one
            // not, the new file itself is evicted.
            for (auto it = files_.begin(); it != files_.end(); ++it)
                if (!inUse_.contains(it->first) &&
                    (oldest == files_.end() || it->second.stamp < oldest->second.stamp))
                    oldest = it;
            // Everything left is in use, so the map stays above its limit.
            if (oldest == files_.end()) break;
            files_.erase(oldest);
        }
        startBakesLocked(jobs);
        snapshot = publishLocked();
    }
    for (auto& job : jobs)
        WorkerPool::shared().async(std::move(job));
    notify(std::move(snapshot));
}

void FilterRuntime::startBakesLocked(std::vector<std::function<void()>>& jobs) {
    for (const auto& [id, wish] : wishes_) {
        auto entry = files_.find(wish.slot);
        if (entry == files_.end()) continue;
        const LUTTable* table = entry->second.asset->lut();
        // Tables with their own domain aren't baked: bake() blends with a grid running from 0 to
        // 1.
        if (!table || table->domain) continue;
        // Compares the asset by pointer, so a reloaded file is baked again even at the same
        // intensity.
        if (auto done = baked_.find(id); done != baked_.end() && done->second.source == entry->second.asset &&
                                         done->second.intensity == wish.intensity)
            continue;
        // One bake per filter at a time. If the intensity goes from 0.5 to 0.7 meanwhile, the 0.7
        // bake starts when the 0.5 one ends.
        if (baking_.contains(id)) continue;
        baking_.insert(id);
        ++jobs_;
        // The job shares ownership of the source, so the table outlives an eviction during the
        // bake.
        jobs.push_back([this, id, source = entry->second.asset, intensity = wish.intensity] {
            auto data = std::make_shared<const std::vector<float>>(bake(*source->lut(), intensity));
            std::vector<std::function<void()>> more;
            std::shared_ptr<const FilterAssets> snapshot;
            {
                std::lock_guard lock(mutex_);
                // Must come before startBakesLocked() below, which would otherwise skip this
                // filter as still baking.
                baking_.erase(id);
                auto wish = wishes_.find(id);
                auto entry = wish == wishes_.end() ? files_.end() : files_.find(wish->second.slot);
                // A file that changed or left while baking makes the result worthless.
                if (entry != files_.end() && entry->second.asset == source) {
                    if (baked_.size() >= 32) baked_.clear();
                    baked_[id] = BakedLUT{source, intensity, data};
                    snapshot = publishLocked();
                }
                startBakesLocked(more);
            }
            for (auto& job : more)
                WorkerPool::shared().async(std::move(job));
            if (snapshot) notify(std::move(snapshot));
            jobFinished();
        });
    }
}

std::vector<float> FilterRuntime::bake(const LUTTable& table, double intensity) {
    const int n = table.dimension;
    const auto& data = *table.data;
    const float s = float(intensity);
    std::vector<float> out(data.size());
    // Needs at least two points per axis, as this divides by n - 1.
    const float step = 1.0f / float(n - 1);
    std::size_t i = 0;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r, i += 4) {
                const float identity[3] = {float(r) * step, float(g) * step, float(b) * step};
                // Red varies fastest, four floats per entry. With n = 33, r = 16 has identity 0.5;
                // a table value of 0.8 at intensity 0.25 gives 0.5 + 0.3 * 0.25 = 0.575.
                for (int c = 0; c < 3; ++c)
                    out[i + std::size_t(c)] = identity[c] + (data[i + std::size_t(c)] - identity[c]) * s;
                out[i + 3] = 1.0f;
            }
    return out;
}

void FilterRuntime::setInUse(std::set<Slot> slots) {
    std::lock_guard lock(mutex_);
    // Evicts nothing by itself; files no longer in use become candidates at the next store().
    inUse_ = std::move(slots);
    // Bakes are wanted only for LUTs the collection still uses.
    std::erase_if(wishes_, [&](const auto& wish) { return !inUse_.contains(wish.second.slot); });
}

FilterFileStatus FilterRuntime::status(const std::string& path, bool isMask) const {
    std::lock_guard lock(mutex_);
    Slot slot{path, isMask};
    bool isLoading = loading_.contains(slot);
    auto entry = files_.find(slot);
    if (entry == files_.end())
        return {isLoading ? FilterFileStatus::Kind::loading : FilterFileStatus::Kind::notLoaded, {}};
    // A stored failure is reported even while a newer version loads, whereas a good file then
    // shows as loading.
    if (const std::string* message = entry->second.asset->failure())
        return FilterFileStatus::failed(*message);
    return {isLoading ? FilterFileStatus::Kind::loading : FilterFileStatus::Kind::ready, {}};
}

std::shared_ptr<const FilterAssets> FilterRuntime::assets() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::shared_ptr<const FilterAssets> FilterRuntime::publishLocked() {
    auto next = std::make_shared<FilterAssets>();
    // Snapshots are delivered outside mutex_, so two threads may hand them over out of order; the
    // rising version tells which is newer.
    next->version = ++version_;
    // The slot's flag is true for masks.
    for (const auto& [slot, entry] : files_)
        (slot.second ? next->masks : next->luts).emplace(slot.first, entry.asset);
    for (const auto& [slot, key] : loading_)
        (slot.second ? next->loadingMasks : next->loadingLuts).insert(slot.first);
    next->baked.insert(baked_.begin(), baked_.end());
    current_ = next;
    return next;
}

void FilterRuntime::notify(std::shared_ptr<const FilterAssets> snapshot) {
    // Held during the calls, so a listener must not add or remove listeners or call prepare(),
    // which may notify. It may call assets() or status().
    std::lock_guard lock(listenerMutex_);
    for (const auto& [id, listener] : listeners_)
        listener(snapshot);
}

std::uint64_t FilterRuntime::addListener(Listener listener) {
    std::lock_guard lock(listenerMutex_);
    std::uint64_t id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void FilterRuntime::removeListener(std::uint64_t id) {
    std::lock_guard lock(listenerMutex_);
    listeners_.erase(id);
}

void FilterRuntime::jobFinished() {
    {
        std::lock_guard lock(mutex_);
        --jobs_;
    }
    idle_.notify_all();
}

void FilterRuntime::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_ == 0; });
}

} // namespace divezuz
