// Hotkey actions: what a binding can aim at, the menus' own shortcuts, and carrying out a pressed
// or released key. Part of AppModel kept in its own file for size.
#include "app/model/AppModel.h"

#include "app/model/MenuShortcutTable.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <algorithm>
#include <chrono>

namespace divezuz {

namespace {

/// A held key repeats its press every time it is used; usage statistics count it once a minute.
constexpr auto heldKeyTelemetryInterval = std::chrono::seconds(60);
/// Far longer than any sensible delay; keeps the conversion to whole milliseconds defined.
constexpr double longestReleaseDelayMs = 24.0 * 3600 * 1000;

// A layer whose source is gone still gets a name, so it can be listed as a hotkey target.
std::string sourceName(const SceneCollection& collection, const Uuid& source) {
    const SourceDescriptor* found = collection.source(source);
    return found ? found->name : std::string("Layer");
}

} // namespace

// Lists scenes in order, and for each one its own layers followed by those of the groups inside
// it. Layers are stored back to front, so the reverse walk puts the front-most first. Each layer
// carries its scene's name, which tells apart layers with equal names.
HotkeyTargetNames AppModel::hotkeyTargets() const {
    const SceneCollection& c = *collection_;
    HotkeyTargetNames names;
    for (const StudioScene* scene : c.visibleScenes()) {
        names.scenes.push_back({scene->id, scene->name});
        for (auto item = scene->items.rbegin(); item != scene->items.rend(); ++item)
            names.layers.push_back({item->id, sourceName(c, item->sourceID), scene->name});
        for (const Uuid& groupID : LayerLocator::groupsInside(c, scene->id)) {
            const StudioScene* group = c.scene(groupID);
            if (!group) continue;
            // The name comes from the source that shows the group, not from the group's scene. A
            // layer “Webcam” in a group source “Desk” is listed as “Desk ▸ Webcam”.
            auto source = std::ranges::find_if(c.sources, [&](const SourceDescriptor& s) {
                return s.kind == SourceKind::group && s.sceneID == groupID;
            });
            const std::string groupName = source != c.sources.end() ? source->name : std::string("Group");
            for (auto child = group->items.rbegin(); child != group->items.rend(); ++child)
                names.layers.push_back(
                    {child->id, groupName + " \u25B8 " + sourceName(c, child->sourceID), scene->name});
        }
    }
    for (const SourceDescriptor& source : audioSources())
        names.audioInputs.push_back({source.id, source.name});
    return names;
}

KeyComboTitles AppModel::menuShortcuts() const {
    MenuShortcutState state;
    for (const StudioScene* scene : collection_->visibleScenes())
        state.sceneNames.push_back(scene->name);
    for (const TransitionSpec& quick : collection_->transitions.quick)
        state.quickTransitionLabels.push_back(quick.label());
    state.live = isLive();
    state.recording = isRecording();
    // The extra shortcuts go in first and the menu table is written over them, so on a shared
    // combination the menu's title wins.
    KeyComboTitles table = extraMenuShortcuts_;
    for (auto& [combo, title] : menuShortcutTable(state))
        table[combo] = std::move(title);
    return table;
}

void AppModel::performHotkey(const HotkeyAction& action) {
    const HotkeyKind kind = action.kind();
    const auto interval =
        isHeld(kind) ? std::chrono::nanoseconds(heldKeyTelemetryInterval) : std::chrono::nanoseconds::zero();
    // Admission goes by kind alone, so push-to-talk keys for two different sources share the
    // one-minute interval. It affects only the telemetry; the action below is carried out either
    // way.
    if (hotkeyTelemetry_.admit(static_cast<int>(kind), queue_.now(), interval))
        services_.telemetry->hotkeyUsed(kind);

    // An action without a target gets a default id. Kinds such as saveReplay or transition don't
    // read it.
    const Uuid target = action.targetID().value_or(Uuid());
    switch (kind) {
    case HotkeyKind::switchScene:
        selectScene(target, true);
        break;
    case HotkeyKind::toggleMute:
        // Toggling needs the current state, so the source is looked up first; a source that no
        // longer exists is ignored.
        if (const SourceDescriptor* source = collection_->source(target)) setMuted(target, !source->muted);
        break;
    case HotkeyKind::mute:
    case HotkeyKind::unmute:
        setMuted(target, kind == HotkeyKind::mute);
        break;
    case HotkeyKind::toggleLayer:
        // Visibility from a hotkey is live switching, not an edit to undo.
        withHistorySuspended([&] { toggleItemVisible(target); });
        break;
    case HotkeyKind::showLayer:
    case HotkeyKind::hideLayer:
        withHistorySuspended([&] { setItemVisible(target, kind == HotkeyKind::showLayer); });
        break;
    case HotkeyKind::pushToTalk:
        setHotkeyHeld(target, true);
        break;
    case HotkeyKind::pushToMute: {
        engine_->mixer().setPushToMuteHeld(target, true);
        // Push-to-talk and push-to-mute share this set of held sources. It is copied, changed and
        // passed to assign, so the change is made together with its ModelChange::view.
        auto held = pushHeld_;
        held.insert(target);
        assign(pushHeld_, std::move(held), ModelChange::view);
        break;
    }
    case HotkeyKind::transition:
        transitionToProgram();
        break;
    case HotkeyKind::toggleStudioMode:
        setStudioMode(!settings_.studioMode);
        break;
    case HotkeyKind::toggleStream:
        if (isLive())
            stopStreaming();
        else
            startStreaming();
        break;
    case HotkeyKind::startStream:
        if (!isLive()) startStreaming();
        break;
    case HotkeyKind::stopStream:
        if (isLive()) stopStreaming();
        break;
    case HotkeyKind::toggleRecording:
        if (isRecording())
            stopRecording();
        else
            startRecording();
        break;
    case HotkeyKind::startRecording:
        startRecording();
        break;
    case HotkeyKind::stopRecording:
        stopRecording();
        break;
    case HotkeyKind::togglePauseRecording:
        setRecordingPaused(!recordingPaused_);
        break;
    case HotkeyKind::toggleReplayBuffer:
        if (isReplayActive_)
            stopReplayBuffer();
        else
            startReplayBuffer();
        break;
    case HotkeyKind::saveReplay:
        saveReplay();
        break;
    }
}

// Undoes what performHotkey did on the press, so it needs the same target. Only the two push kinds
// react to a release; push-to-mute ends at once, while push-to-talk may wait for its release
// delay.
void AppModel::hotkeyReleased(const HotkeyAction& action) {
    auto target = action.targetID();
    if (!target) return;
    if (action.kind() == HotkeyKind::pushToTalk) {
        setHotkeyHeld(*target, false);
    } else if (action.kind() == HotkeyKind::pushToMute) {
        engine_->mixer().setPushToMuteHeld(*target, false);
        auto held = pushHeld_;
        held.erase(*target);
        assign(pushHeld_, std::move(held), ModelChange::view);
    }
}

void AppModel::setHotkeyHeld(const Uuid& source, bool held) {
    // Each press and release takes a new number, which makes earlier delayed releases stale. Press
    // takes 1, release takes 2 and schedules a task holding 2, and a new press before the delay is
    // over takes 3. The task then finds 3 instead of 2 and leaves the source held.
    const std::uint64_t generation = ++pttGeneration_[source];
    if (held) {
        engine_->mixer().setPushToTalkHeld(source, true);
        auto holding = pushHeld_;
        holding.insert(source);
        assign(pushHeld_, std::move(holding), ModelChange::view);
        return;
    }
    const SourceDescriptor* descriptor = collection_->source(source);
    const double delay = descriptor ? descriptor->push.releaseDelayMs : 0;
    // Written as a negation so that a NaN delay also counts as no delay, along with zero and
    // negative ones. A source no longer in the collection has a delay of 0 and is released at
    // once.
    if (!(delay > 0)) {
        releasePushToTalk(source);
        return;
    }
    // The limit is applied before the cast, since converting a double too large for the integer
    // type is undefined. Fractions are dropped: 250.7 waits 250 ms.
    const auto wait =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min(delay, longestReleaseDelayMs)));
    // Dropping the handle leaves the task scheduled: a newer press or release only makes it stale.
    (void)queue_.postAfter(wait, [weak = weak_from_this(), source, generation] {
        // The task holds only a weak reference, so a waiting release doesn't keep the model alive,
        // and it does nothing once the model is gone or shut down.
        auto model = weak.lock();
        if (!model || model->shutDown_) return;
        auto current = model->pttGeneration_.find(source);
        if (current != model->pttGeneration_.end() && current->second == generation)
            model->releasePushToTalk(source);
    });
}

// The common end of immediate and delayed releases: the mixer and the held set are updated
// together so that they agree.
void AppModel::releasePushToTalk(const Uuid& source) {
    engine_->mixer().setPushToTalkHeld(source, false);
    auto holding = pushHeld_;
    holding.erase(source);
    assign(pushHeld_, std::move(holding), ModelChange::view);
}

void AppModel::setMuted(const Uuid& source, bool muted) {
    const SourceDescriptor* found = collection_->source(source);
    // A mute key pressed on an already muted source stops here, without an edit.
    if (!found || found->muted == muted) return;
    SourceDescriptor changed = *found;
    changed.muted = muted;
    // Like layer visibility, muting from a hotkey is kept out of the undo history. updateSource
    // also passes the change to the engine at once.
    withHistorySuspended([&] { updateSource(changed, "Change Source"); });
}

} // namespace divezuz
