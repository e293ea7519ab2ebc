#pragma once
/// Which audio sources a scene contains, and which are heard in Program, following nested scenes and
/// groups by the rule of `ScenePath`, as far as the compositor draws them.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include "platform/foundation/Uuid.h"

#include <optional>
#include <set>

namespace divezuz::AudioActivity {

/// The audio sources of the scene, through nested scenes and groups, shown or not.
std::set<Uuid> sources(const SceneCollection& collection, const std::optional<Uuid>& scene);
/// Every always-live source (system audio, microphone, application audio, tone) plus the audio
/// sources reached through shown items of the program scene (the active scene when none is given).
std::set<Uuid> activeSources(const SceneCollection& collection, const std::optional<Uuid>& program);

} // namespace divezuz::AudioActivity
