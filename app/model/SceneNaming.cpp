/*
 * Finds free names by collecting the taken ones in a set and counting upward until a candidate is
 * absent; the set is finite, so both loops end.
 */
#include "app/model/SceneNaming.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace divezuz {

std::string uniqueSceneName(const SceneCollection& collection, std::string_view base) {
    std::set<std::string, std::less<>> taken;
    for (const StudioScene* scene : collection.visibleScenes())
        taken.insert(scene->name);
    if (!taken.contains(base)) return std::string(base);
    // With "Intro" and "Intro 2" taken, the base "Intro" gives "Intro 3".
    for (int n = 2;; ++n) {
        std::string candidate = fmt::format("{} {}", base, n);
        if (!taken.contains(candidate)) return candidate;
    }
}

std::string nextGroupName(const SceneCollection& collection) {
    std::set<std::string, std::less<>> taken;
    for (const SourceDescriptor& source : collection.sources)
        if (source.kind == SourceKind::group) taken.insert(source.name);
    // Gaps are reused: with "Group 1" and "Group 3" taken, the result is "Group 2".
    for (int n = 1;; ++n) {
        std::string candidate = fmt::format("Group {}", n);
        if (!taken.contains(candidate)) return candidate;
    }
}

} // namespace divezuz
