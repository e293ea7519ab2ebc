/*
 * Builds a lookup from key combination to command title, computed afresh from the state passed in.
 * Fixed commands go in first, followed by numbered scenes and quick transitions that share the
 * digit key codes and differ by modifier. The table is a snapshot, so it has to be rebuilt when
 * scene names, transition labels, or the live or recording flag change.
 */
#include "app/model/MenuShortcutTable.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace divezuz {

namespace {

using M = KeyModifiers;
// The stored format's key codes; the hotkey centre maps them to the desktop's keys.
constexpr std::array<std::uint16_t, 9> digitKeys = {18, 19, 20, 21, 23, 22, 26, 28, 25};

KeyCombo combo(std::uint16_t key, std::uint8_t modifiers) {
    return KeyCombo{key, KeyModifiers(modifiers)};
}

} // namespace

KeyComboTitles menuShortcutTable(const MenuShortcutState& state) {
    // By the header's wording, cmd is the key shown as Ctrl and ctl the one shown as Super.
    const std::uint8_t cmd = M::command, opt = M::option, shift = M::shift, ctl = M::control;
    KeyComboTitles table;
    // Assigning through the subscript is what lets a later entry replace an earlier one; an insert
    // would keep the first.
    auto add = [&](std::uint16_t key, std::uint8_t modifiers, std::string title) {
        table[combo(key, modifiers)] = std::move(title);
    };
    add(6, cmd, "Undo");
    add(6, shift | cmd, "Redo");
    add(34, cmd, "Properties…");
    add(14, opt | cmd, "Filters…");
    add(2, cmd, "Duplicate");
    add(51, cmd, "Remove");
    add(5, cmd, "Group Selected Layers");
    add(5, shift | cmd, "Ungroup");
    add(30, opt | cmd, "Rotate 90° Clockwise");
    add(33, opt | cmd, "Rotate 90° Counter-clockwise");
    add(3, opt | cmd, "Fit to Canvas");
    add(1, opt | cmd, "Stretch to Canvas");
    add(8, opt | cmd, "Centre on Canvas");
    add(29, opt | cmd, "Reset Transform");
    add(30, shift | cmd, "Bring to Front");
    add(30, cmd, "Bring Forward");
    add(33, cmd, "Send Backward");
    add(33, shift | cmd, "Send to Back");
    add(4, shift | cmd, "Show or Hide");
    add(37, opt | cmd, "Lock or Unlock");
    add(35, shift | cmd, "Studio Mode");
    add(36, cmd, "Transition to Program");
    add(45, shift | cmd, "Add Scene");
    // One combination toggles, so its title names what pressing it would do now; the recording
    // entry below works the same way.
    add(37, cmd, state.live ? "Stop All Destinations" : "Go Live");
    add(15, shift | cmd, state.recording ? "Stop Recording" : "Start Recording");
    add(15, opt | shift | cmd, "Pause Recording");
    add(15, opt | cmd, "Save Replay");
    add(0, opt | cmd, "Advanced Audio Properties…");
    add(14, opt | shift | cmd, "Audio Filters…");
    add(8, shift | cmd, "Show Chat");
    add(47, shift | cmd, "Stop");
    add(34, opt | cmd, "Stats");

    // The limit of nine matches the size of digitKeys, and the smaller count wins, so three scenes
    // fill three entries. The codes do not rise steadily: the fifth scene gets 23 and the sixth
    // 22, so they must be looked up, not calculated.
    for (std::size_t i = 0; i < std::min<std::size_t>(9, state.sceneNames.size()); ++i)
        add(digitKeys[i], cmd, "Scene: " + state.sceneNames[i]);
    // The extra modifier keeps these apart from the first four scenes, which use the same key
    // codes.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, state.quickTransitionLabels.size()); ++i)
        add(digitKeys[i], ctl | cmd, "Quick Transition: " + state.quickTransitionLabels[i]);
    return table;
}

} // namespace divezuz
