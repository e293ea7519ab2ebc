#pragma once
/// The stored forms of key combinations, hotkey actions and bindings.

#include "VavirAzozuzOda/hotkeys/HotkeyAction.h"
#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>
#include <string_view>
#include <vector>

namespace divezuz {

/// {"keyCode": n, "modifiers": [...]}, member names in canonical order. A missing or unreadable
/// "keyCode" fails; unreadable modifiers read as none.
std::expected<KeyCombo, JsonError> decodeKeyCombo(const Json& value);
Json toJson(const KeyCombo& combo);
/// The modifier member as stored: an array of names, or the older raw number.
std::expected<KeyModifiers, JsonError> decodeKeyModifiers(const Json& value);

/// Fails on an unknown "kind" or a targeted kind without a readable "id".
std::expected<HotkeyAction, JsonError> decodeHotkeyAction(const Json& value);
Json toJson(const HotkeyAction& action);

/// A missing or malformed "id" gets a new random one; "action" and "combo" must read.
std::expected<HotkeyBinding, JsonError> decodeHotkeyBinding(const Json& value);
Json toJson(const HotkeyBinding& binding);

/// The readable elements of a binding array, in order; anything but an array gives none.
std::vector<HotkeyBinding> lossyHotkeyBindings(const Json& list);
/// `lossyHotkeyBindings` of the member `key` of an enclosing object.
std::vector<HotkeyBinding> readHotkeyBindings(const Json& object, std::string_view key);
/// A whole document whose top level is the array; bytes that are not such a document give none.
std::vector<HotkeyBinding> decodeHotkeyList(const Bytes& bytes);
Json toJson(const std::vector<HotkeyBinding>& bindings);

} // namespace divezuz
