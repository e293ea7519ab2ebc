#pragma once
/// The modifier keys of a hotkey combination, with the flag encodings of the older hotkey files.

#include <cstdint>
#include <string>

namespace divezuz {

/// A set of up to four modifiers in one byte. The member names are those of the stored files;
/// on this desktop `command` is Ctrl (as menus use it), `option` is Alt and `control` is Super.
struct KeyModifiers {
    std::uint8_t rawValue = 0;

    static constexpr std::uint8_t control = 0x01;
    static constexpr std::uint8_t option = 0x02;
    static constexpr std::uint8_t shift = 0x04;
    static constexpr std::uint8_t command = 0x08;

    // Register-call and key-event masks of the files this format came from, kept so that stored
    // numbers still translate.
    static constexpr std::uint32_t carbonControlKey = 0x1000;
    static constexpr std::uint32_t carbonOptionKey = 0x800;
    static constexpr std::uint32_t carbonShiftKey = 0x200;
    static constexpr std::uint32_t carbonCmdKey = 0x100;
    static constexpr std::uint64_t eventControl = 0x40000;
    static constexpr std::uint64_t eventOption = 0x80000;
    static constexpr std::uint64_t eventShift = 0x20000;
    static constexpr std::uint64_t eventCommand = 0x100000;

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(std::uint8_t raw) : rawValue(static_cast<std::uint8_t>(raw & 0x0F)) {}
    static KeyModifiers fromCarbon(std::uint32_t flags);
    static KeyModifiers fromEventFlags(std::uint64_t flags);

    constexpr bool contains(std::uint8_t member) const { return (rawValue & member) == member; }
    constexpr bool empty() const { return rawValue == 0; }
    constexpr void insert(std::uint8_t member) { rawValue = static_cast<std::uint8_t>(rawValue | member); }
    constexpr void remove(std::uint8_t member) { rawValue = static_cast<std::uint8_t>(rawValue & ~member); }
    constexpr KeyModifiers operator|(KeyModifiers o) const { return KeyModifiers(rawValue | o.rawValue); }
    constexpr KeyModifiers operator&(KeyModifiers o) const { return KeyModifiers(rawValue & o.rawValue); }

    /// The desktop's words for the members present, each followed by "+", Ctrl, Alt, Shift, Super
    /// in that order: "Ctrl+Shift+"; empty for no modifier.
    std::string symbols() const;
    /// The same words joined by "-" with a trailing "-" when any is present, for spoken labels.
    std::string spokenPrefix() const;
    std::uint32_t carbonModifiers() const;
    std::uint64_t eventModifierFlags() const;

    friend constexpr bool operator==(KeyModifiers, KeyModifiers) = default;
};

} // namespace divezuz
