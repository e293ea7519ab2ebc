#include "VavirAzozuzOda/documents/AssetPruning.h"

#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/documents/FileReferences.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "platform/foundation/Uuid.h"

#include <algorithm>

namespace divezuz {

namespace fs = std::filesystem;

std::vector<fs::path>
SceneCollectionBundle::unusedAssetFolders(const fs::path& assetsDir,
                                          const std::vector<SceneCollection>& collections) {
    std::vector<std::string> paths;
    for (const SceneCollection& collection : collections)
        for (FileRef& ref : allFileRefs(collection))
            paths.push_back(std::move(ref.path));

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(assetsDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Only folders made by an import carry a UUID name; anything else the user put there stays.
        if (Uuid::parse(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());

    std::vector<fs::path> unused;
    for (const std::string& name : names) {
        const fs::path candidate = assetsDir / name;
        const std::string prefix = candidate.string() + "/";
        bool used = std::any_of(paths.begin(), paths.end(),
                                [&](const std::string& p) { return p.starts_with(prefix); });
        if (!used) unused.push_back(candidate);
    }
    return unused;
}

std::vector<fs::path> AssetPruning::prune(const fs::path& assetsDir,
                                          const std::vector<std::optional<SceneCollection>>& collections) {
    std::vector<SceneCollection> known;
    for (const auto& collection : collections) {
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
        if (!ec) removed.push_back(folder);
    }
    return removed;
}

std::vector<fs::path> AssetPruning::prune(const fs::path& assetsDir, CollectionLibrary& library) {
    std::vector<std::optional<SceneCollection>> collections;
    for (const LibraryEntry& entry : library.entries())
        collections.push_back(library.load(entry.id));
    return prune(assetsDir, collections);
}

} // namespace divezuz
