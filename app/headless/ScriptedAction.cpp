/*
 * Turns one line of script text into an action and later carries it out on the model. Parsing
 * needs no model: it splits off the first word, checks it against the hotkey kinds and keeps the
 * target as plain text. Performing resolves that text to an id among the model's current hotkey
 * targets, builds a hotkey action and hands it to the given performer; a new scene skips that road
 * and edits the collection directly. Failures at either stage come back as messages, and no state
 * is kept between calls.
 */
#include "app/headless/ScriptedAction.h"

#include "app/model/AppModel.h"

#include <fmt/format.h>

namespace divezuz {
namespace {

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool isStreamKind(HotkeyKind kind) {
    return kind == HotkeyKind::toggleStream || kind == HotkeyKind::startStream ||
           kind == HotkeyKind::stopStream;
}

/// A layer answers to its own label or to "Scene ▸ Label" when several scenes hold one of that name.
std::optional<Uuid> findTarget(const AppModel& model, HotkeyKind kind, const std::string& name) {
    auto names = model.hotkeyTargets();
    // Names must match exactly, case included; among duplicates the first in list order wins.
    auto byName = [&](const std::vector<HotkeyTargetNames::Named>& list) -> std::optional<Uuid> {
        for (const auto& entry : list)
            if (entry.name == name) return entry.id;
        return std::nullopt;
    };
    switch (kind) {
    case HotkeyKind::switchScene:
        return byName(names.scenes);
    case HotkeyKind::toggleMute:
    case HotkeyKind::mute:
    case HotkeyKind::unmute:
        return byName(names.audioInputs);
    case HotkeyKind::toggleLayer:
    case HotkeyKind::showLayer:
    case HotkeyKind::hideLayer:
        // A bare label shared by several scenes finds the first such layer in the list; the form
        // with the scene's name reaches the others.
        for (const auto& layer : names.layers)
            if (layer.label == name || layer.sceneName + " \u25B8 " + layer.label == name) return layer.id;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::expected<ScriptedAction, std::string> ScriptedAction::parse(std::string_view text) {
    text = trimmed(text);
    // "switchScene  My Intro" gives position 11: the word is "switchScene" and the target "My
    // Intro", inner blanks kept. With no blank the position is npos, which makes the whole text
    // the word but would make the second substr throw, hence the test.
    auto space = text.find_first_of(" \t");
    std::string_view word = text.substr(0, space);
    std::string target(space == std::string_view::npos ? std::string_view{} : trimmed(text.substr(space)));
    if (word == "addScene") {
        if (target.empty()) return std::unexpected("“addScene” needs the new scene’s name");
        return ScriptedAction{std::nullopt, std::move(target)};
    }
    auto kind = hotkeyKindFromString(word);
    if (!kind) return std::unexpected(fmt::format("unknown action “{}”", word));
    if (isHeld(*kind))
        return std::unexpected(fmt::format("“{}” acts while a key is held, which a script cannot do", word));
    if (isStreamKind(*kind))
        return std::unexpected(
            fmt::format("“{}” is not scriptable: the scenario itself goes live and ends", word));
    if (needsTarget(*kind) && target.empty())
        return std::unexpected(fmt::format("“{}” needs the name of what it acts on", word));
    if (!needsTarget(*kind) && !target.empty())
        return std::unexpected(fmt::format("“{}” takes no name", word));
    return ScriptedAction{kind, std::move(target)};
}

std::expected<void, std::string> performScriptedAction(AppModel& model, const ScriptedAction& action,
                                                       const HotkeyPerformer& perform) {
    // Added as the scene list's last entry without switching to it: a script switches when it says so.
    if (!action.kind) {
        // Works on a copy, so the model changes only through editCollection.
        auto collection = model.collection();
        collection.scenes.push_back(StudioScene{Uuid::random(), action.target, {}, false, {}});
        model.editCollection(std::move(collection), {"Add Scene", std::nullopt});
        return {};
    }
    // The model would do nothing at all, and the script would believe a clip was saved.
    if (action.kind == HotkeyKind::saveReplay && !model.isReplayActive())
        return std::unexpected(std::string(
            "no replay buffer is running (the scenario’s “replaySeconds” starts one), so nothing was saved"));
    // Without a folder of the scenario's the clip would go into the run's own settings folder, which is
    // removed when the run ends: nobody would ever find it.
    if (const auto& folder = model.settings().recordingFolderBookmark;
        action.kind == HotkeyKind::saveReplay && (!folder || folder->empty()))
        return std::unexpected(
            std::string("the scenario gives no folder to keep the clip in (its “recording” “folder”), so "
                        "nothing was saved"));
    std::optional<Uuid> target;
    if (needsTarget(*action.kind)) {
        // Looked up when the action runs, not when it is parsed, so the name is matched against
        // what the model holds at that moment.
        target = findTarget(model, *action.kind, action.target);
        if (!target)
            return std::unexpected(
                fmt::format("nothing named “{}” for “{}”", action.target, toString(*action.kind)));
    }
    auto hotkey = HotkeyAction::make(*action.kind, target);
    if (!hotkey) return std::unexpected(fmt::format("“{}” cannot be made", toString(*action.kind)));
    return perform(model, *hotkey);
}

// Reports success whatever the model did with the action, so conditions that would make it
// pointless have to be caught before this call.
std::expected<void, std::string> performModelHotkey(AppModel& model, const HotkeyAction& action) {
    model.performHotkey(action);
    return {};
}

} // namespace divezuz
