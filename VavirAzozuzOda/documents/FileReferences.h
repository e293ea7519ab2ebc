#pragma once
/// The one walk over every file a scene collection refers to, for rewriting or listing them.

#include "VavirAzozuzOda/documents/FileRefRole.h"
#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <functional>
#include <optional>
#include <vector>

namespace divezuz {

/// Returns the replacement of a reference, or none to remove it.
using FileRefTransform = std::function<std::optional<FileRef>(const FileRef&, FileRefRole)>;

/// Visits, for each source in order: the file of an image or media-file source, its text file, its
/// slideshow files and folder, its browser page, its filters' files; then the stinger of the current
/// transition and of each quick transition. References that are not set are never visited.
void mapFileRefs(SceneCollection& collection, const FileRefTransform& transform);
void mapFileRefs(SceneCollection& collection,
                 const std::function<std::optional<FileRef>(const FileRef&)>& transform);

struct RoledFileRef {
    FileRef ref;
    FileRefRole role;

    friend bool operator==(const RoledFileRef&, const RoledFileRef&) = default;
};

/// Every reference in walk order.
std::vector<FileRef> allFileRefs(const SceneCollection& collection);
std::vector<RoledFileRef> fileRefsWithRoles(const SceneCollection& collection);

} // namespace divezuz
