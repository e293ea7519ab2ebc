#pragma once
/// The desktop's exclusive registration of global key combinations, as the hotkey centre uses it: a
/// combination held under an id, and one press and one release per physical keystroke by that id.

#include "app/hotkeys/HotkeyGrabError.h"
#include "app/hotkeys/LayoutKeyNames.h"

#include "VavirAzozuzOda/hotkeys/KeyCombo.h"

#include <cstdint>
#include <expected>
#include <functional>

namespace divezuz::hotkeys {

class HotkeyGrabber {
public:
    /// Runs on the main thread, later than the event itself and in the order keys went.
    using KeyHandler = std::function<void(std::uint32_t id, bool pressed)>;

    virtual ~HotkeyGrabber() = default;

    /// Takes the combination for this program alone, whatever window has the keyboard.
    virtual std::expected<void, HotkeyGrabError> grab(std::uint32_t id, const KeyCombo& combo) = 0;
    /// Unknown ids are ignored.
    virtual void ungrab(std::uint32_t id) = 0;
    virtual void setKeyHandler(KeyHandler handler) = 0;

    /// What the keyboard layout in use prints on its keys.
    virtual LayoutKeyNames layoutKeyNames() = 0;
    /// Called on the main thread after the user switched layout or group.
    virtual void setLayoutChangedHandler(std::function<void()> handler) = 0;
};

} // namespace divezuz::hotkeys
