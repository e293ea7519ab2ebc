#pragma once
/// What stands in the way of one hotkey binding, and the rules that find it.

#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "platform/foundation/Uuid.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace divezuz {

struct HotkeyConflict {
    enum class Kind { duplicate, menu, system, noModifier };

    Kind kind = Kind::noModifier;
    /// The other binding, for `duplicate`.
    Uuid otherBinding;
    /// The menu command's or the desktop function's title, for `menu` and `system`.
    std::string title;

    static HotkeyConflict duplicate(Uuid other) { return {Kind::duplicate, other, {}}; }
    static HotkeyConflict menu(std::string title) { return {Kind::menu, {}, std::move(title)}; }
    static HotkeyConflict system(std::string title) { return {Kind::system, {}, std::move(title)}; }
    static HotkeyConflict noModifier() { return {}; }

    /// Everything but a menu clash keeps the binding from being registered; over a menu shortcut
    /// the global key simply wins.
    bool isBlocking() const { return kind != Kind::menu; }
    /// `bindingName` gives a binding's display name, or nothing.
    std::string message(const std::function<std::optional<std::string>(const Uuid&)>& bindingName) const;

    friend bool operator==(const HotkeyConflict&, const HotkeyConflict&) = default;
};

using KeyComboTitles = std::unordered_map<KeyCombo, std::string>;
using HotkeyConflicts = std::unordered_map<Uuid, std::vector<HotkeyConflict>>;

namespace HotkeyRules {

/// The combinations the desktop keeps for itself, with the function each one performs.
const KeyComboTitles& systemReserved();

/// Each binding's conflicts, in rule order; bindings without any have no entry.
HotkeyConflicts conflicts(const std::vector<HotkeyBinding>& bindings, const KeyComboTitles& menuShortcuts,
                          const KeyComboTitles& reserved = systemReserved());
/// No blocking conflict in the list (so also the empty list).
bool isRegistrable(const std::vector<HotkeyConflict>& conflicts);
/// The bindings, in order, that may be registered.
std::vector<HotkeyBinding> registrable(const std::vector<HotkeyBinding>& bindings,
                                       const KeyComboTitles& menuShortcuts,
                                       const KeyComboTitles& reserved = systemReserved());

} // namespace HotkeyRules
} // namespace divezuz
