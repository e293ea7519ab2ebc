#pragma once
/// What the main window derives from the model's documents and state: the mixer's sources and what
/// the program plays, the canvas words and the marquee's destination counts.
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
