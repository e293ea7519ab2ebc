/*
 * Translates a modifier set between its one-byte form, two wider flag encodings and display words.
 * One table holds the bit, word and both masks for each modifier, and the conversions are loops
 * over it, so its row order also fixes the order of the words.
 */
#include "VavirAzozuzOda/hotkeys/KeyModifiers.h"

#include <array>
#include <string_view>

namespace divezuz {
namespace {

struct ModifierRow {
    std::uint8_t member;
    std::string_view word;
    std::uint32_t carbon;
    std::uint64_t event;
};

// Display order of a Linux desktop: Ctrl, Alt, Shift, Super.
constexpr std::array<ModifierRow, 4> displayRows = {{
    {KeyModifiers::command, "Ctrl", KeyModifiers::carbonCmdKey, KeyModifiers::eventCommand},
    {KeyModifiers::option, "Alt", KeyModifiers::carbonOptionKey, KeyModifiers::eventOption},
    {KeyModifiers::shift, "Shift", KeyModifiers::carbonShiftKey, KeyModifiers::eventShift},
    {KeyModifiers::control, "Super", KeyModifiers::carbonControlKey, KeyModifiers::eventControl},
}};

// Adds the separator after each word, the last included, so a key name can be appended directly:
// 0x0C with '-' gives "Ctrl-Shift-".
std::string joined(KeyModifiers mods, char separator) {
    std::string out;
    for (const auto& row : displayRows) {
        if (!mods.contains(row.member)) continue;
        out += row.word;
        out += separator;
    }
    return out;
}

} // namespace

// Flags outside the table are dropped. For example, 0x1100 sets control and command, giving a raw
// value of 0x09.
KeyModifiers KeyModifiers::fromCarbon(std::uint32_t flags) {
    KeyModifiers mods;
    for (const auto& row : displayRows)
        if (flags & row.carbon) mods.insert(row.member);
    return mods;
}

KeyModifiers KeyModifiers::fromEventFlags(std::uint64_t flags) {
    KeyModifiers mods;
    for (const auto& row : displayRows)
        if (flags & row.event) mods.insert(row.member);
    return mods;
}

std::string KeyModifiers::symbols() const {
    return joined(*this, '+');
}
std::string KeyModifiers::spokenPrefix() const {
    return joined(*this, '-');
}

std::uint32_t KeyModifiers::carbonModifiers() const {
    std::uint32_t flags = 0;
    for (const auto& row : displayRows)
        if (contains(row.member)) flags |= row.carbon;
    return flags;
}

// The inverse of fromEventFlags for the four modifiers: 0x0C becomes 0x100000 | 0x20000, which is
// 0x120000.
std::uint64_t KeyModifiers::eventModifierFlags() const {
    std::uint64_t flags = 0;
    for (const auto& row : displayRows)
        if (contains(row.member)) flags |= row.event;
    return flags;
}

} // namespace divezuz
