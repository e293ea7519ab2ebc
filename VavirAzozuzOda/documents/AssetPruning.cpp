/*
 * Deletes the asset folders that no known collection uses: the library overload loads each
 * collection whole and passes the results on, and the other overload does the deleting.
 */
#include "VavirAzozuzOda/documents/AssetPruning.h"

#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"

namespace divezuz {

namespace fs = std::filesystem;

std::vector<fs::path> AssetPruning::prune(const fs::path& assetsDir,
                                          const std::vector<std::optional<SceneCollection>>& collections) {
    std::vector<SceneCollection> known;
    for (const auto& collection : collections) {
        // A collection that could not be loaded may use any of the folders, so with two loaded and
        // one missing nothing is deleted and the result is empty.
        if (!collection) return {};
        known.push_back(*collection);
    }
    std::vector<fs::path> removed;
    for (const fs::path& folder : SceneCollectionBundle::unusedAssetFolders(assetsDir, known)) {
        std::error_code ec;
        // remove_all does not follow links, neither this entry (if it is one) nor any inside it.
        if (fs::is_symlink(fs::symlink_status(folder, ec)))
            fs::remove(folder, ec);
        else
            fs::remove_all(folder, ec);
        // A folder whose removal failed is left out of the result, and the loop goes on to the
        // next.
        if (!ec) removed.push_back(folder);
    }
    return removed;
}

std::vector<fs::path> AssetPruning::prune(const fs::path& assetsDir, CollectionLibrary& library) {
    std::vector<std::optional<SceneCollection>> collections;
    for (const LibraryEntry& entry : library.entries())
        collections.push_back(library.loadWhole(entry.id));
    return prune(assetsDir, collections);
}

} // namespace divezuz
