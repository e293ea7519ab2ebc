/*
 * Keeps the grabs in a list and turns key events into one press and one release per keystroke.
 * press() marks the matching grab as down, and release() finds it again by key code and that mark,
 * so it needs no modifiers.
 */
#include "app/hotkeys/KeyGrabTable.h"

#include <algorithm>

namespace divezuz::hotkeys {
namespace {

// Shift, Lock, Control and Mod1–Mod5; the higher bits of an event's state are pointer buttons and
// the keyboard group.
constexpr std::uint16_t coreModifiers = 0xFF;

} // namespace

void KeyGrabTable::add(std::uint32_t id, std::uint8_t keycode, std::uint16_t modifiers) {
    // An id has one entry at a time; adding it again replaces the old one.
    remove(id);
    grabs_.push_back({id, keycode, modifiers, false});
}

std::optional<KeyGrabTable::Grab> KeyGrabTable::remove(std::uint32_t id) {
    auto it = std::ranges::find(grabs_, id, &Grab::id);
    if (it == grabs_.end()) {
        return std::nullopt;
    }
    Grab grab = *it;
    grabs_.erase(it);
    return grab;
}

std::optional<std::uint32_t> KeyGrabTable::press(std::uint8_t keycode, std::uint16_t state) {
    const auto down = [keycode](const Grab& g) { return g.keycode == keycode && g.pressed; };
    if (std::ranges::any_of(grabs_, down)) {
        return std::nullopt;
    }
    // With Num Lock at 0x10 the lock mask is 0x12, so Control with Num Lock on, state 0x14,
    // becomes 0x04 and matches a plain Control grab.
    const std::uint16_t modifiers = state & coreModifiers & ~lockModifiers_;
    for (Grab& grab : grabs_) {
        if (grab.keycode == keycode && grab.modifiers == modifiers) {
            grab.pressed = true;
            return grab.id;
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> KeyGrabTable::release(std::uint8_t keycode) {
    std::vector<std::uint32_t> released;
    for (Grab& grab : grabs_) {
        if (grab.keycode == keycode && grab.pressed) {
            grab.pressed = false;
            released.push_back(grab.id);
        }
    }
    return released;
}

} // namespace divezuz::hotkeys
