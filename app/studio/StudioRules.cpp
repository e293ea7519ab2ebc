/*
 * Holds the decisions of studio mode as plain functions without widgets or stored state: results
 * depend on the arguments, apart from the random id of a new quick transition. The panes use
 * headerValues, borderStyle and accessibleName; the other functions cover choosing a transition,
 * its texts and the quick list. Functions that change settings take them by value and return the
 * changed copy, so the caller has to store the result.
 */
#include "app/studio/StudioRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace divezuz::studio {

// Falls back to the active scene when the preview id matches no scene; the result is null if there
// is no active scene either.
const StudioScene* previewedScene(const SceneCollection& collection) {
    if (const StudioScene* scene = collection.scene(collection.previewSceneID)) return scene;
    return collection.activeScene();
}

// Being live is not enough: the canvas must be the one being edited and at least one output must
// be on air. With no outputs any_of is false, so the badge stays off.
bool showsOnAir(CanvasID canvas, const AirState& air) {
    if (!(air.live || air.fakeLive) || canvas != air.editing) return false;
    return std::ranges::any_of(air.outputs, [](const OutputStats& s) { return s.state.isOnAir(); });
}

HeaderValues headerValues(PaneRole role, CanvasID canvas, const SceneCollection& collection,
                          const AirState& air) {
    HeaderValues values;
    if (role == PaneRole::preview) {
        values.title = "Preview";
        if (const StudioScene* scene = previewedScene(collection)) values.detail = scene->name;
        return values;
    }
    values.title = "Program";
    if (const StudioScene* scene = collection.activeScene()) values.detail = scene->name;
    values.onAir = showsOnAir(canvas, air);
    values.trailing = canvas == CanvasID::landscape ? "16:9" : "9:16";
    return values;
}

// Looks at the live flags but not at the outputs, so the program border can turn live before the
// badge appears.
BorderStyle borderStyle(PaneRole role, const AirState& air) {
    if (role == PaneRole::preview) return {BorderColor::accent, 0.6, 0.5};
    if (air.live || air.fakeLive) return {BorderColor::live, 0.85, 1.5};
    return {BorderColor::edge, 1, 0.5};
}

std::string accessibleName(PaneRole role, const std::string& sceneName) {
    return (role == PaneRole::preview ? "Preview: " : "Program: ") + sceneName;
}

bool previewIsProgram(const SceneCollection& collection) {
    const StudioScene* previewed = previewedScene(collection);
    const StudioScene* program = collection.activeScene();
    // With a scene missing, the pointers are equal only if both are null, so two empty panes count
    // as the same.
    if (!previewed || !program) return previewed == program;
    return previewed->id == program->id;
}

TransitionSpec selectKind(TransitionSpec current, TransitionKind kind) {
    current.kind = kind;
    // Durations under 200 ms are raised for these kinds: 150 becomes 500 for a slide and 800 for a
    // luma wipe, while 200 stays as it is. Other kinds keep their short duration.
    if (current.durationMs <= 199) {
        if (kind == TransitionKind::slide || kind == TransitionKind::swipe) current.durationMs = 500;
        if (kind == TransitionKind::lumaWipe) current.durationMs = 800;
    }
    return current;
}

bool opensDetails(const TransitionSpec& chosen) {
    return chosen.kind == TransitionKind::stinger && !chosen.stinger;
}

std::int64_t wholeMilliseconds(double value) {
    // Halves round away from zero, so 250.5 gives 251. The value must be finite and fit the
    // integer type.
    return static_cast<std::int64_t>(std::llround(value));
}

bool showsDuration(TransitionKind kind) {
    return hasDuration(kind);
}

bool showsDetailsButton(TransitionKind kind) {
    return kind != TransitionKind::cut && kind != TransitionKind::fade;
}

std::string settingsTitle(TransitionKind kind) {
    return fmt::format("{} settings", displayName(kind));
}

std::string softnessText(double softness) {
    // Softness is a fraction: 0.25 reads "25%".
    return fmt::format("{:.0f}%", softness * 100);
}

std::string stingerLengthText(double seconds) {
    return fmt::format("of {:.2f} s", seconds);
}

std::string takeHelp(const TransitionSpec& current, const BarKeys& keys) {
    return fmt::format("Send Preview to Program with {} ({})", current.label(), keys.take);
}

std::string quickHelp(const TransitionSpec& entry, std::size_t index, const BarKeys& keys) {
    // Keys go by position in the list; with three keys, the entry at index 3 shows its label
    // alone.
    if (index >= keys.quick.size()) return entry.label();
    return fmt::format("{} ({})", entry.label(), keys.quick[index]);
}

std::string quickMenuTitle(const TransitionSpec& entry, std::size_t index, const BarKeys& keys) {
    if (index >= keys.quick.size()) return entry.label();
    return fmt::format("{}   {}", entry.label(), keys.quick[index]);
}

TransitionSettings addingCurrentAsQuick(TransitionSettings transitions) {
    TransitionSpec copy = transitions.current;
    // removingQuick matches by id, so the copy needs its own: if the same transition were added
    // twice under one id, removing one entry would remove both.
    copy.id = Uuid::random();
    transitions.quick.push_back(std::move(copy));
    return transitions;
}

TransitionSettings removingQuick(TransitionSettings transitions, const Uuid& id) {
    // An id that is not in the list leaves it unchanged.
    std::erase_if(transitions.quick, [&](const TransitionSpec& t) { return t.id == id; });
    return transitions;
}

} // namespace divezuz::studio
