#pragma once
/// Removing from a collection what nothing shows any more, after scenes or layers went.

#include "VavirAzozuzOda/model/SceneCollection.h"

namespace divezuz {

/// Repeats until nothing more goes: group scenes no group source shows, then sources no layer uses.
/// Listed scenes and audio inputs (system and application audio, microphones, tones) always stay.
void pruneCollection(SceneCollection& collection);

/// Removes the scene, every layer that shows it through a nested-scene source, and then prunes.
void removeScene(SceneCollection& collection, const Uuid& sceneID);

} // namespace divezuz
