/*
 * Builds key combinations from event flags and renders them as text by putting the modifier words
 * in front of a key name, leaving the tables to KeyModifiers and KeyNames.
 */
#include "VavirAzozuzOda/hotkeys/KeyCombo.h"

#include "VavirAzozuzOda/hotkeys/KeyNames.h"

namespace divezuz {

KeyCombo KeyCombo::fromEventFlags(std::uint16_t keyCode, std::uint64_t eventModifierFlags) {
    return KeyCombo{keyCode, KeyModifiers::fromEventFlags(eventModifierFlags)};
}

std::string KeyCombo::displayString() const {
    return modifiers.symbols() + KeyNames::name(keyCode);
}

std::string KeyCombo::displayString(const std::function<std::string(std::uint16_t)>& keyName) const {
    // The callback must not be empty: calling an empty std::function throws
    // std::bad_function_call.
    return modifiers.symbols() + keyName(keyCode);
}

std::string KeyCombo::spokenString() const {
    return modifiers.spokenPrefix() + KeyNames::spokenName(keyCode);
}

bool KeyCombo::isFunctionKey() const {
    return KeyNames::isFunctionKey(keyCode);
}

} // namespace divezuz
