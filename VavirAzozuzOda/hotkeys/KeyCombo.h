#pragma once
/// One key plus its modifiers: what a hotkey binding stores, the conflict rules compare and the
/// hotkey centre registers.

#include "VavirAzozuzOda/hotkeys/KeyModifiers.h"

#include <cstdint>
#include <functional>
#include <string>

namespace divezuz {

struct KeyCombo {
    /// A layout-independent key position (code 0 prints A on a US layout).
    std::uint16_t keyCode = 0;
    KeyModifiers modifiers;

    static KeyCombo fromEventFlags(std::uint16_t keyCode, std::uint64_t eventModifierFlags);

    std::uint32_t carbonModifiers() const { return modifiers.carbonModifiers(); }
    /// Modifier words then the key's current name: "Ctrl+Shift+F9".
    std::string displayString() const;
    /// The same with a caller's key naming; what `keyName` returns is used as it is.
    std::string displayString(const std::function<std::string(std::uint16_t)>& keyName) const;
    /// For accessibility labels: "Ctrl-Shift-Return".
    std::string spokenString() const;
    bool isFunctionKey() const;
    /// Ctrl, Alt or Super is held; Shift alone does not count.
    bool hasCommandLikeModifier() const { return (modifiers.rawValue & 0x0B) != 0; }

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::KeyCombo> {
    std::size_t operator()(const divezuz::KeyCombo& combo) const noexcept {
        return std::hash<std::uint32_t>{}((std::uint32_t{combo.keyCode} << 8) | combo.modifiers.rawValue);
    }
};
