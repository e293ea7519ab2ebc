/*
 * Turns model state into the words and counts the window shows; nothing is cached, so each call
 * reads the model afresh.
 */
#include "app/window/WindowModelReads.h"

#include "app/model/AppModel.h"

namespace divezuz::window {

QString canvasName(CanvasID canvas) {
    // Every canvas other than vertical reads as landscape, here and in canvasRatio().
    return canvas == CanvasID::vertical ? QStringLiteral("Portrait") : QStringLiteral("Landscape");
}

QString canvasRatio(CanvasID canvas) {
    return canvas == CanvasID::vertical ? QStringLiteral("9:16") : QStringLiteral("16:9");
}

std::vector<SourceDescriptor> mixerSources(const AppModel& model) {
    return model.mixerSources();
}

std::set<Uuid> activeAudioSources(const AppModel& model) {
    return model.activeAudioSources();
}

QString canvasFormat(CanvasID canvas, const CanvasOutputSettings& output) {
    return QStringLiteral("%1 · %2×%3 · %4 fps")
        .arg(canvasName(canvas))
        .arg(output.width)
        .arg(output.height)
        .arg(output.fps);
}

DestinationCounts destinationCounts(AppModel& model, CanvasID canvas) {
    DestinationCounts counts;
    // One instant serves the whole loop, so all destinations are judged at the same time.
    Date now = Date::now();
    for (const Destination& destination : model.enabledDestinations()) {
        if (!spec(destination.platform).accepts(canvas)) {
            continue;
        }
        // Counted before the readiness test, so ready never exceeds accepted: three enabled, one
        // refusing the canvas and one of the others ready gives 2 and 1.
        ++counts.accepted;
        if (destination.setupStep(model.keyStore().key(destination.id), now) ==
            Destination::SetupStep::ready) {
            ++counts.ready;
        }
    }
    return counts;
}

} // namespace divezuz::window
