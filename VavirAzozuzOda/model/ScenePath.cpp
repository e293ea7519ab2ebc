/*
 * Grows a path by copying it, so sibling branches of a walk can each extend the same parent path
 * with nothing to undo afterwards.
 */
#include "VavirAzozuzOda/model/ScenePath.h"

namespace divezuz {

std::optional<ScenePath> ScenePath::entering(const Uuid& scene) const {
    // With maxDepth 8 the array holds nine scenes: a count of 8 still admits the ninth, a count of
    // 9 is refused, which keeps the index below within the array.
    if (count_ > maxDepth || contains(scene)) return std::nullopt;
    ScenePath deeper = *this;
    deeper.scenes_[static_cast<std::size_t>(deeper.count_++)] = scene;
    return deeper;
}

bool ScenePath::contains(const Uuid& scene) const {
    for (int i = 0; i < count_; ++i)
        if (scenes_[static_cast<std::size_t>(i)] == scene) return true;
    return false;
}

std::optional<Uuid> shownScene(const SourceDescriptor& source) {
    // A sceneID stored on a kind that is not scene-backed is ignored.
    return isSceneBacked(source.kind) ? source.sceneID : std::nullopt;
}

} // namespace divezuz
