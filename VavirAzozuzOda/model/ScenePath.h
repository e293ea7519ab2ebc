#pragma once
/// The scenes on the way from a top scene down to the one being walked, and the one rule every walk
/// of nested scenes and groups follows, so that what is drawn and what is heard always agree: a scene
/// is entered only when it is not on the way already (a cycle) and lies at most `maxDepth` levels
/// below the top scene. Fixed room, so the render thread carries one without allocating.

#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "platform/foundation/Uuid.h"

#include <array>
#include <optional>

namespace divezuz {

class ScenePath {
public:
    /// How many levels below the top scene a walk follows; a scene further down is neither drawn nor
    /// heard.
    static constexpr int maxDepth = 8;

    /// The path of a walk before it enters its top scene.
    ScenePath() = default;

    /// The path one scene further down; nothing when `scene` is on the path already or the path is
    /// full. Real-time safe.
    std::optional<ScenePath> entering(const Uuid& scene) const;
    bool contains(const Uuid& scene) const;
    /// The scenes on the path, the top one included.
    int size() const { return count_; }

private:
    std::array<Uuid, maxDepth + 1> scenes_{};
    int count_ = 0;
};

/// The scene a layer of `source` shows inside its own: the content of a scene or group source that
/// names one.
std::optional<Uuid> shownScene(const SourceDescriptor& source);

} // namespace divezuz
