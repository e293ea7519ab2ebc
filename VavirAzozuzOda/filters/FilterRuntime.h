#pragma once
/// The process-wide keeper of what video filters load: cube LUT files and mask images, read on
/// worker threads and kept per path and kind, reloaded when a file's modification time or size
/// changes, and LUTs baked at a filter's intensity in the background. Every change is published as
/// a new immutable FilterAssets snapshot to the listeners (the compositors), so render passes never
/// take this runtime's lock.

#include "VavirAzozuzOda/filters/FilterAssets.h"
#include "VavirAzozuzOda/filters/FilterFileStatus.h"
#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "platform/image/Bitmap.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace divezuz {

using FileResolver = std::function<std::optional<std::filesystem::path>(const FileRef&)>;

/// How the runtime reaches files: the engine supplies its own opener of document files.
struct FilterFileAccess {
    /// The whole file (regular files only, at most `limit` bytes); none when it can't be read.
    std::function<std::optional<std::string>(const std::filesystem::path&, std::uint64_t limit)> read;
    /// The file's first picture; none when it can't be opened or decoded.
    std::function<std::optional<Bitmap>(const std::filesystem::path&)> decodeImage;
};

class FilterRuntime {
public:
    /// Largest LUT or mask file read.
    static constexpr std::uint64_t kMaxFileSize = 32ull << 20;
    /// Loaded files kept, beyond those the current collection uses.
    static constexpr std::size_t kMaxFiles = 24;

    /// The version of a file a load was made from.
    struct FileKey {
        std::string path;
        std::optional<double> modified;
        std::optional<std::int64_t> size;
        friend bool operator==(const FileKey&, const FileKey&) = default;
        /// stat() of the path; no date or size when it fails.
        static FileKey of(const std::filesystem::path& path);
    };
    /// A file as filters use it: a LUT and a mask naming one file are two entries.
    using Slot = std::pair<std::string, bool>;

    static FilterRuntime& shared();
    FilterRuntime();

    void setFileAccess(FilterFileAccess access);

    /// Starts loading the filter's file when needed and, for a LUT below full intensity, baking it.
    /// Returns at once; the work runs on the shared worker pool.
    void prepare(const FilterSpec& spec, const FileResolver& resolve);
    /// The files the current collection uses; they are never evicted.
    void setInUse(std::set<Slot> slots);
    FilterFileStatus status(const std::string& path, bool isMask) const;

    std::shared_ptr<const FilterAssets> assets() const;
    using Listener = std::function<void(std::shared_ptr<const FilterAssets>)>;
    /// Called with every new snapshot, on the thread that made it and never under the runtime's lock.
    std::uint64_t addListener(Listener listener);
    /// Returns once no call of that listener is running.
    void removeListener(std::uint64_t id);

    /// Blocks until no load or bake is scheduled or running. For tests.
    void waitUntilIdle();

    /// The cube blended with the identity at `intensity`, alpha 1.
    static std::vector<float> bake(const LUTTable& table, double intensity);
    /// Reads and parses one file into its asset.
    std::shared_ptr<const FilterAsset> load(const std::filesystem::path& path, bool isMask) const;

private:
    struct FileEntry {
        FileKey key;
        std::shared_ptr<const FilterAsset> asset;
        std::uint64_t stamp = 0;
    };
    struct BakeWish {
        Slot slot;
        double intensity = 1;
    };

    void prepareFile(const FileRef& file, bool isMask, const FileResolver& resolve);
    void store(const Slot& slot, const FileKey& key, std::shared_ptr<const FilterAsset> asset);
    /// Under the lock: bakes wanted for loaded LUTs and not yet made or running.
    void startBakesLocked(std::vector<std::function<void()>>& jobs);
    std::shared_ptr<const FilterAssets> publishLocked();
    void notify(std::shared_ptr<const FilterAssets> snapshot);
    void jobFinished();

    mutable std::mutex mutex_;
    FilterFileAccess access_;
    std::map<Slot, FileEntry> files_;
    std::map<Slot, FileKey> loading_;
    std::map<std::string, std::filesystem::path> urls_;
    std::map<Uuid, BakeWish> wishes_;
    std::map<Uuid, BakedLUT> baked_;
    std::set<Uuid> baking_;
    std::set<Slot> inUse_;
    std::uint64_t stamp_ = 0;
    std::uint64_t version_ = 0;
    int jobs_ = 0;
    std::condition_variable idle_;
    std::shared_ptr<const FilterAssets> current_;

    std::mutex listenerMutex_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextListener_ = 1;
};

} // namespace divezuz
