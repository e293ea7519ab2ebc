#pragma once
/// Scene collections as self-contained bundle folders: export with copies of their media, import
/// into the assets folder, and the import folders no collection uses any more.

#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "platform/foundation/Json.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace divezuz {

struct SceneCollectionBundle {
    static constexpr std::string_view fileExtension = "divezuzscenes";
    static constexpr std::string_view legacyFileExtensions[] = {"rurezovscenes"};
    static constexpr std::string_view manifestName = "collection.json";
    static constexpr std::string_view assetsFolder = "assets";
    static constexpr std::string_view manifestFormat = "rurezov.scenes";

    /// The content of "collection.json".
    struct Manifest {
        std::string format{manifestFormat};
        std::int64_t version = 1;
        std::string name;
        SceneCollection collection;

        Json toJson() const;
        /// Fails only without a "collection" object.
        static std::optional<Manifest> fromJson(const Json& value);
    };

    struct ExportReport {
        std::filesystem::path bundleURL;
        /// Bundle-relative paths of the copied files, in copy order.
        std::vector<std::string> copied;
        /// Stored paths of the references that were not copied, once per visit.
        std::vector<std::string> missing;
        std::int64_t bytes = 0;

        friend bool operator==(const ExportReport&, const ExportReport&) = default;
    };

    struct BundleError {
        enum class Kind {
            notABundle, ///< nothing there, or no scene collection inside
            fileSystem, ///< a folder or file could not be created, copied or moved
            encoding,   ///< the collection could not be written as JSON
        };
        Kind kind = Kind::notABundle;
        std::error_code code;
        std::filesystem::path path;
        JsonError json;

        std::string message() const;
        friend bool operator==(const BundleError& a, const BundleError& b) {
            return a.kind == b.kind && a.code == b.code && a.path == b.path;
        }
    };

    struct Imported {
        SceneCollection collection;
        std::string name;
    };

    /// Turns a reference into a readable file or folder, or none when it cannot be found.
    using Resolver = std::function<std::optional<std::filesystem::path>(const FileRef&)>;

    /// Writes "<name>.divezuzscenes" (numbered when taken) into `folder`, with a copy of every file
    /// the collection uses that `resolve` finds. Files that cannot be found or copied are reported,
    /// never an error.
    static std::expected<ExportReport, BundleError> exportBundle(const SceneCollection& collection,
                                                                 std::string_view name,
                                                                 const std::filesystem::path& folder,
                                                                 const Resolver& resolve);

    /// Reads a bundle folder or a bare collection JSON file and copies the media it brings into a new
    /// folder inside `assetsDir`. Every relative reference is rewritten into that folder, whether
    /// or not the bundle brings its file; references starting with "/" or "~" stay as they are.
    static std::expected<Imported, BundleError> importBundle(const std::filesystem::path& url,
                                                             const std::filesystem::path& assetsDir);

    /// The import folders (UUID-named entries of `assetsDir`) that no reference of the collections
    /// lies inside, in ascending name order. Only reports; deleting is `AssetPruning`'s business.
    static std::vector<std::filesystem::path>
    unusedAssetFolders(const std::filesystem::path& assetsDir,
                       const std::vector<SceneCollection>& collections);

    /// A string as a file name: no "/" or ":", trimmed, no leading ".", at most 120 characters,
    /// "Scene Collection" when nothing is left.
    static std::string safeFileName(std::string_view text);
};

} // namespace divezuz
