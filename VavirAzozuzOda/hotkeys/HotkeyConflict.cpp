/*
 * Turns a conflict into the sentence shown to the user, choosing the wording by kind and filling
 * in a name or title where the kind carries one.
 */
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"

namespace divezuz {

std::string
HotkeyConflict::message(const std::function<std::optional<std::string>(const Uuid&)>& bindingName) const {
    switch (kind) {
    case Kind::duplicate: {
        // An empty callback or an unnamed binding both end in "another hotkey".
        auto name = bindingName ? bindingName(otherBinding) : std::nullopt;
        std::string other = name ? "\u201C" + *name + "\u201D" : std::string("another hotkey");
        return "Also assigned to " + other + ". Neither works until one changes.";
    }
    case Kind::menu:
        return "Replaces the menu shortcut for \u201C" + title + "\u201D.";
    case Kind::system:
        return "Reserved by Linux (" + title + ").";
    case Kind::noModifier:
        return "Add Ctrl, Alt or Super. Without one, the key would stop typing in every app.";
    }
    return {};
}

} // namespace divezuz
