#pragma once
/// The stored virtual key codes (key positions of the hotkey files) against the kernel's evdev codes
/// of a PC keyboard; an X key code is the evdev code plus 8.

#include <cstdint>
#include <optional>

namespace divezuz::hotkeys {

inline constexpr std::uint16_t xKeycodeOffset = 8;

/// The evdev code of the key at that position; nothing for keys a PC keyboard lacks and for the
/// modifier keys themselves.
std::optional<std::uint16_t> evdevCode(std::uint16_t keyCode);
/// The reverse, for key events of our own windows; nothing for keys no stored code names.
std::optional<std::uint16_t> keyCodeForEvdev(std::uint16_t evdev);

} // namespace divezuz::hotkeys
