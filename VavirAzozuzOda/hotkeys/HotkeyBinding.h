#pragma once
/// One key combination bound to one studio action, and the stored list of them.

#include "VavirAzozuzOda/hotkeys/HotkeyAction.h"
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct HotkeyBinding {
    /// Conflicts and registration failures are keyed by it.
    Uuid id;
    HotkeyAction action;
    KeyCombo combo;

    friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;

    /// The bindings, in order, whose scene, source or layer still exists; untargeted ones always stay.
    static std::vector<HotkeyBinding> keepingLiveTargets(const std::vector<HotkeyBinding>& bindings,
                                                         const HotkeyTargetNames& names);
};

nlohmann::json toJson(const HotkeyAction& action);
/// Fails on an unknown "kind" ("Unknown hotkey action …") or a targeted kind without a readable "id".
std::expected<HotkeyAction, std::string> decodeHotkeyAction(const nlohmann::json& value);
nlohmann::json toJson(const HotkeyBinding& binding);
/// A missing or malformed "id" gets a new random one; "action" and "combo" must read.
std::expected<HotkeyBinding, std::string> decodeHotkeyBinding(const nlohmann::json& value);

/// The readable elements of a binding array, in order; anything but an array gives none.
std::vector<HotkeyBinding> lossyHotkeyBindings(const nlohmann::json& list);
/// `lossyHotkeyBindings` of the member `key` of an enclosing object.
std::vector<HotkeyBinding> readHotkeyBindings(const nlohmann::json& object, std::string_view key);
/// A whole document whose top level is the array; bytes that are not such a document give none.
std::vector<HotkeyBinding> decodeHotkeyList(const Bytes& bytes);
nlohmann::json toJson(const std::vector<HotkeyBinding>& bindings);

} // namespace divezuz
