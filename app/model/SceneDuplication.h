#pragma once
/// Copying a scene inside its collection.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <optional>

namespace divezuz {

/// Inserts a copy of the listed scene right after it, named "<name> copy" made unique. Its layers get
/// fresh identifiers and share their sources, except group layers: each gets its own copy of the
/// group scene (one level deep) and of the group source. Nothing for a group scene or an unknown
/// identifier; otherwise the copy's identifier.
std::optional<Uuid> duplicateScene(SceneCollection& collection, const Uuid& sceneID);

} // namespace divezuz
