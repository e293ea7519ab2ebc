#pragma once
/// Why the desktop refused to register one global key combination.

#include <cstdint>
#include <string>

namespace divezuz::hotkeys {

struct HotkeyGrabError {
    enum class Kind {
        notAccepted, ///< no such key here (no key code, or a key code without a symbol)
        inUse,       ///< another program holds the combination
        failed,      ///< any other refusal; `code` is the X error code
        noX11,       ///< the session has no desktop-wide key grabs (Wayland, no display)
    };
    Kind kind = Kind::failed;
    std::uint32_t code = 0;

    /// What the hotkeys settings show beside the binding.
    std::string message() const;

    friend bool operator==(const HotkeyGrabError&, const HotkeyGrabError&) = default;
};

} // namespace divezuz::hotkeys
