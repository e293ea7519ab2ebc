#pragma once
/// The key grabs of one X client and what its key events mean: one press per physical press of a
/// grabbed combination however long auto-repeat runs, and its release matched by the key alone,
/// whichever modifier went up first.

#include <cstdint>
#include <optional>
#include <vector>

namespace divezuz::hotkeys {

class KeyGrabTable {
public:
    struct Grab {
        std::uint32_t id = 0;
        std::uint8_t keycode = 0;
        /// The core modifier mask, without the lock modifiers.
        std::uint16_t modifiers = 0;
        bool pressed = false;
    };

    /// The modifiers an event may carry on top of a grab's own (Caps Lock, Num Lock).
    void setLockModifiers(std::uint16_t mask) { lockModifiers_ = mask; }

    void add(std::uint32_t id, std::uint8_t keycode, std::uint16_t modifiers);
    std::optional<Grab> remove(std::uint32_t id);

    /// The grab a key press starts; nothing when no grab matches it or its key is already down (an
    /// auto-repeat, also one whose modifiers changed meanwhile).
    std::optional<std::uint32_t> press(std::uint8_t keycode, std::uint16_t state);
    /// The grabs whose key went up.
    std::vector<std::uint32_t> release(std::uint8_t keycode);

private:
    std::vector<Grab> grabs_;
    std::uint16_t lockModifiers_ = 0;
};

} // namespace divezuz::hotkeys
