#pragma once
/// One timed step of a scenario's "actions": a hotkey action aimed at a target by name, or a new scene.

#include "VavirAzozuzOda/hotkeys/HotkeyAction.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

class AppModel;

struct ScriptedAction {
    /// None for "addScene".
    std::optional<HotkeyKind> kind;
    /// The scene, audio source or layer by its name; the new scene's name for "addScene".
    std::string target;

    /// "addScene Intro", "switchScene Intro", "toggleMute Mic", "toggleStudioMode". Refuses unknown
    /// kinds, kinds that act on press and release (a script has no key to hold), the stream kinds (the
    /// scenario itself goes live and ends), and a target that is missing or not wanted.
    static std::expected<ScriptedAction, std::string> parse(std::string_view text);

    friend bool operator==(const ScriptedAction&, const ScriptedAction&) = default;
};

/// Carries out one hotkey action on the model, as a key press would.
using HotkeyPerformer = std::function<std::expected<void, std::string>(AppModel&, const HotkeyAction&)>;

/// Runs `action` on the model (on its queue): "addScene" appends an empty scene (the program stays);
/// anything else is looked up in the model's hotkey targets by name and handed to `perform`. Fails
/// where it would do nothing: "saveReplay" with no replay buffer running.
std::expected<void, std::string> performScriptedAction(AppModel& model, const ScriptedAction& action,
                                                       const HotkeyPerformer& perform);

/// The model's own hotkey road, as a key press takes it.
std::expected<void, std::string> performModelHotkey(AppModel& model, const HotkeyAction& action);

} // namespace divezuz
