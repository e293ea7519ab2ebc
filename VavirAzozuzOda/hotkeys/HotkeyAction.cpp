/*
 * Ties each hotkey kind to its raw text, to the list its target is looked up in and to the title
 * shown for it. One function decides which list a kind belongs to, and the factory, the titles and
 * the check for a live target all follow it. The factory guarantees that a targeted kind carries a
 * target, which lets the other code dereference it without a test. Names are looked up at each
 * call, so a title follows a rename and a removed target is noticed.
 */
#include "VavirAzozuzOda/hotkeys/HotkeyAction.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {
namespace {

// Both directions of the text conversion read this table, so changing a text means the old
// spelling is no longer recognised. The order of the rows is also the order of `allHotkeyKinds`.
constexpr EnumRow<HotkeyKind> kindRows[] = {
    {HotkeyKind::switchScene, "switchScene"},
    {HotkeyKind::transition, "transition"},
    {HotkeyKind::toggleStudioMode, "toggleStudioMode"},
    {HotkeyKind::toggleStream, "toggleStream"},
    {HotkeyKind::startStream, "startStream"},
    {HotkeyKind::stopStream, "stopStream"},
    {HotkeyKind::toggleRecording, "toggleRecording"},
    {HotkeyKind::startRecording, "startRecording"},
    {HotkeyKind::stopRecording, "stopRecording"},
    {HotkeyKind::toggleMute, "toggleMute"},
    {HotkeyKind::mute, "mute"},
    {HotkeyKind::unmute, "unmute"},
    {HotkeyKind::toggleLayer, "toggleLayer"},
    {HotkeyKind::showLayer, "showLayer"},
    {HotkeyKind::hideLayer, "hideLayer"},
    {HotkeyKind::pushToTalk, "pushToTalk"},
    {HotkeyKind::pushToMute, "pushToMute"},
    {HotkeyKind::togglePauseRecording, "togglePauseRecording"},
    {HotkeyKind::toggleReplayBuffer, "toggleReplayBuffer"},
    {HotkeyKind::saveReplay, "saveReplay"},
};

// Which list of `HotkeyTargetNames` holds a kind's target; `none` marks a kind that takes no
// target.
enum class TargetList { none, scenes, audioInputs, layers };

// A new kind that needs a target must be listed here. Left to the default it counts as untargeted,
// and `make` then discards the target it is given.
TargetList targetList(HotkeyKind kind) {
    switch (kind) {
    case HotkeyKind::switchScene:
        return TargetList::scenes;
    case HotkeyKind::toggleMute:
    case HotkeyKind::mute:
    case HotkeyKind::unmute:
    case HotkeyKind::pushToTalk:
    case HotkeyKind::pushToMute:
        return TargetList::audioInputs;
    case HotkeyKind::toggleLayer:
    case HotkeyKind::showLayer:
    case HotkeyKind::hideLayer:
        return TargetList::layers;
    default:
        return TargetList::none;
    }
}

// Searches from the front, so the first entry wins if an id occurs twice. An empty result means
// the id is gone, which differs from an entry whose name is empty.
std::optional<std::string> lookUp(const std::vector<HotkeyTargetNames::Named>& list, const Uuid& id) {
    for (const auto& entry : list)
        if (entry.id == id) return entry.name;
    return std::nullopt;
}

// Puts the scene before the layer, since layers in different scenes may share a label: "Intro ▸
// Logo".
std::optional<std::string> lookUpLayer(const std::vector<HotkeyTargetNames::Layer>& list, const Uuid& id) {
    for (const auto& entry : list)
        if (entry.id == id) return entry.sceneName + " \u25B8 " + entry.label;
    return std::nullopt;
}

} // namespace

const std::array<HotkeyKind, hotkeyKindCount> allHotkeyKinds = [] {
    std::array<HotkeyKind, hotkeyKindCount> kinds{};
    // The loop runs to `hotkeyKindCount`, not to the table's length, so a new kind needs the enum,
    // the table and the count changed together. A count above the number of rows would read past
    // the table.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        kinds[i] = kindRows[i].value;
    return kinds;
}();

std::string_view toString(HotkeyKind kind) {
    return enumRow(kindRows, kind).raw;
}
std::optional<HotkeyKind> hotkeyKindFromString(std::string_view text) {
    return enumFromRaw(kindRows, text);
}
bool needsTarget(HotkeyKind kind) {
    return targetList(kind) != TargetList::none;
}
// A kind listed here also needs its own case in `targetList` if it is aimed at something; the two
// are decided separately.
bool isHeld(HotkeyKind kind) {
    return kind == HotkeyKind::pushToTalk || kind == HotkeyKind::pushToMute;
}

// The only way in from outside, as the constructor is private. Dropping an unneeded target also
// makes two untargeted actions of the same kind compare equal, whatever target was passed.
std::optional<HotkeyAction> HotkeyAction::make(HotkeyKind kind, std::optional<Uuid> target) {
    if (!needsTarget(kind)) return HotkeyAction(kind, std::nullopt);
    if (!target) return std::nullopt;
    return HotkeyAction(kind, target);
}

std::string HotkeyAction::title(const HotkeyTargetNames& names) const {
    // Joins the prefix with the target's current name, or with `removed` when its id is no longer
    // in the list. For a scene named Intro, "Switch to " gives "Switch to Intro". Called only for
    // targeted kinds, whose `target_` is set.
    auto named = [&](std::string_view prefix, std::string_view removed) {
        std::optional<std::string> name;
        switch (targetList(kind_)) {
        case TargetList::scenes:
            name = lookUp(names.scenes, *target_);
            break;
        case TargetList::audioInputs:
            name = lookUp(names.audioInputs, *target_);
            break;
        case TargetList::layers:
            name = lookUpLayer(names.layers, *target_);
            break;
        case TargetList::none:
            break;
        }
        return std::string(prefix) + name.value_or(std::string(removed));
    };
    // Has no default, so a compiler that checks enum switches can point out a kind without a
    // title.
    switch (kind_) {
    case HotkeyKind::switchScene:
        return named("Switch to ", "Removed scene");
    case HotkeyKind::toggleMute:
        return named("Mute/Unmute: ", "Removed source");
    case HotkeyKind::mute:
        return named("Mute: ", "Removed source");
    case HotkeyKind::unmute:
        return named("Unmute: ", "Removed source");
    case HotkeyKind::toggleLayer:
        return named("Show/Hide: ", "Removed layer");
    case HotkeyKind::showLayer:
        return named("Show: ", "Removed layer");
    case HotkeyKind::hideLayer:
        return named("Hide: ", "Removed layer");
    case HotkeyKind::pushToTalk:
        return named("Push-to-talk: ", "Removed source");
    case HotkeyKind::pushToMute:
        return named("Push-to-mute: ", "Removed source");
    case HotkeyKind::transition:
        return "Transition";
    case HotkeyKind::toggleStudioMode:
        return "Toggle Studio Mode";
    case HotkeyKind::toggleStream:
        return "Start/Stop Streaming";
    case HotkeyKind::startStream:
        return "Start Streaming";
    case HotkeyKind::stopStream:
        return "Stop Streaming";
    case HotkeyKind::toggleRecording:
        return "Start/Stop Recording";
    case HotkeyKind::startRecording:
        return "Start Recording";
    case HotkeyKind::stopRecording:
        return "Stop Recording";
    case HotkeyKind::togglePauseRecording:
        return "Pause/Resume Recording";
    case HotkeyKind::toggleReplayBuffer:
        return "Start/Stop Replay Buffer";
    case HotkeyKind::saveReplay:
        return "Save Replay";
    }
    // Reached only by a value outside the enum's named kinds.
    return {};
}

bool hasLiveTarget(const HotkeyAction& action, const HotkeyTargetNames& names) {
    // Empty for an untargeted kind, so it is dereferenced only in the three targeted cases below.
    auto target = action.targetID();
    switch (targetList(action.kind())) {
    case TargetList::none:
        return true;
    case TargetList::scenes:
        return lookUp(names.scenes, *target).has_value();
    case TargetList::audioInputs:
        return lookUp(names.audioInputs, *target).has_value();
    case TargetList::layers:
        return lookUpLayer(names.layers, *target).has_value();
    }
    return true;
}

} // namespace divezuz
