// The mixer's source edits and which sources get a strip. Part of AppModel kept in its own file.
#include "app/model/AppModel.h"

#include "VavirAzozuzOda/model/AudioActivity.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {

// Applies the mixer's edits to single sources and works out which sources it lists. The edits look
// the source up by ID, return if it is missing, change a copy and pass that copy with a label to
// updateSource, so the stored descriptor is not modified in place. The two queries at the end only
// read the collection and combine AudioActivity's results with the active and the edited scene.
constexpr double kSilenceDB = -100;
constexpr double kMaxSourceDB = 26;

double clampedSourceVolume(double db) {
    // Has to come before the clamp, because NaN compares false with both limits and would pass
    // through. Any infinity, even a positive one, also becomes -100; finite values are clamped, so
    // 30 gives 26 and -140 gives -100.
    if (!std::isfinite(db)) return kSilenceDB;
    return std::max(std::min(db, kMaxSourceDB), kSilenceDB);
}

MonitoringMode nextMonitoring(MonitoringMode mode) {
    switch (mode) {
    case MonitoringMode::off:
        return MonitoringMode::monitorAndOutput;
    case MonitoringMode::monitorAndOutput:
        return MonitoringMode::monitorOnly;
    case MonitoringMode::monitorOnly:
        return MonitoringMode::off;
    }
    return MonitoringMode::off;
}

std::optional<Uuid> sceneID(const StudioScene* scene) {
    return scene ? std::optional<Uuid>(scene->id) : std::nullopt;
}

} // namespace

void AppModel::setSourceVolume(const Uuid& source, double db) {
    const SourceDescriptor* stored = collection_->source(source);
    if (!stored) return;
    SourceDescriptor next = *stored;
    // The last argument below contains the source's ID, so gain changes of different sources carry
    // different keys.
    next.gainDB = clampedSourceVolume(db);
    // An unchanged level is dropped by updateSource, so a click that moves nothing records nothing.
    updateSource(next, "Change Volume", "gain-" + source.uuidString());
}

void AppModel::setSourceMuted(const Uuid& source, bool muted) {
    const SourceDescriptor* stored = collection_->source(source);
    if (!stored || stored->muted == muted) return;
    SourceDescriptor next = *stored;
    next.muted = muted;
    updateSource(next, muted ? "Mute" : "Unmute");
}

void AppModel::setSourceTracks(const Uuid& source, TrackMask tracks) {
    const SourceDescriptor* stored = collection_->source(source);
    if (!stored || stored->tracks == tracks) return;
    SourceDescriptor next = *stored;
    next.tracks = tracks;
    updateSource(next, "Change Tracks");
}

// Steps off, monitorAndOutput, monitorOnly and back to off, one step a call.
void AppModel::cycleSourceMonitoring(const Uuid& source) {
    const SourceDescriptor* stored = collection_->source(source);
    if (!stored) return;
    SourceDescriptor next = *stored;
    next.monitoring = nextMonitoring(stored->monitoring);
    updateSource(next, "Change Monitoring");
}

std::vector<SourceDescriptor> AppModel::mixerSources() const {
    const SceneCollection& c = *collection_;
    // Outside studio mode both lookups use the same scene. In studio mode this adds the preview's
    // sources to the program's, so both can be mixed.
    std::set<Uuid> reachable = AudioActivity::sources(c, sceneID(c.activeScene()));
    reachable.merge(AudioActivity::sources(c, sceneID(editingScene())));
    std::vector<SourceDescriptor> inputs;
    std::vector<SourceDescriptor> sceneBound;
    for (const SourceDescriptor& source : c.sources) {
        if (isGlobalAudio(source.kind))
            inputs.push_back(source);
        else if (hasAudio(source.kind) && reachable.contains(source.id))
            sceneBound.push_back(source);
    }
    // Global inputs come first, then scene-bound sources, each group in collection order.
    inputs.insert(inputs.end(), sceneBound.begin(), sceneBound.end());
    return inputs;
}

// Looks at the program scene alone, so a source heard only in the preview can have a strip without
// being listed here.
std::set<Uuid> AppModel::activeAudioSources() const {
    return AudioActivity::activeSources(*collection_, sceneID(collection_->activeScene()));
}

} // namespace divezuz
