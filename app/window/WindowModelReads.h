#pragma once
/// What the main window derives from the model's documents and state: the scene the editors work on,
/// the selected layer, the mixer's sources, the canvas words and the marquee's destination counts.
/// Plain functions, so a test can check them without a window.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace divezuz {
class AppModel;
struct CanvasOutputSettings;
} // namespace divezuz

namespace divezuz::window {

/// "Landscape"/"Portrait" and "16:9"/"9:16".
QString canvasName(CanvasID canvas);
QString canvasRatio(CanvasID canvas);

/// In studio mode the preview scene when it exists, else the program scene; none without scenes.
const StudioScene* editingScene(const SceneCollection& collection, bool studioMode);

/// The layer with that identifier anywhere in the collection; none for no identifier.
const SceneItem* itemWithID(const SceneCollection& collection, const std::optional<Uuid>& id);

/// The sources shown as mixer strips, in their order.
std::vector<SourceDescriptor> mixerSources(const AppModel& model);

/// The sources heard in the program scene.
std::set<Uuid> activeAudioSources(const AppModel& model);

/// "Landscape · 1920×1080 · 60 fps".
QString canvasFormat(CanvasID canvas, const CanvasOutputSettings& output);

/// The enabled destinations whose platform takes the canvas, and how many of them are ready to go.
struct DestinationCounts {
    int accepted = 0;
    int ready = 0;
};
DestinationCounts destinationCounts(AppModel& model, CanvasID canvas);

} // namespace divezuz::window
