#pragma once
// The modifier bits and virtual key codes the hotkey and shortcut tests press.

#include "VavirAzozuzOda/hotkeys/KeyModifiers.h"

#include <cstdint>

namespace divezuz::apptest::keys {

inline constexpr std::uint8_t ctrl = KeyModifiers::command;
inline constexpr std::uint8_t alt = KeyModifiers::option;
inline constexpr std::uint8_t shift = KeyModifiers::shift;

inline constexpr std::uint16_t vkA = 0, vkZ = 6, vkQ = 12, vkY = 16, vkK = 40, vkDelete = 51, vkEscape = 53,
                               vkF9 = 101, vkF11 = 103, vkF10 = 109, vkF12 = 111, vkForwardDelete = 117;

} // namespace divezuz::apptest::keys
