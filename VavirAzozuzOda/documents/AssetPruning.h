#pragma once
/// Deleting the import folders of the assets folder that no scene collection uses any more.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace divezuz {

class CollectionLibrary;

struct AssetPruning {
    /// Removes every folder that `SceneCollectionBundle::unusedAssetFolders` reports for the
    /// collections, and returns them. `collections` holds one element per library entry, none for an
    /// entry whose document could not be loaded: its references are unknown, so then nothing is
    /// removed. An entry that is a symbolic link is removed as a link; nothing behind a link is
    /// touched.
    static std::vector<std::filesystem::path>
    prune(const std::filesystem::path& assetsDir,
          const std::vector<std::optional<SceneCollection>>& collections);
    /// `prune` with every collection of the library, as stored on disk.
    static std::vector<std::filesystem::path> prune(const std::filesystem::path& assetsDir,
                                                    CollectionLibrary& library);
};

} // namespace divezuz
