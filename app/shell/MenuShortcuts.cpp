/*
 * Holds the shortcut table and derives three forms from it: a QKeySequence for the menus, a
 * printed text for help, and a map from stored key combinations to labels for the hotkey conflict
 * rules. A row therefore carries its key twice, as a stored code and as a Qt key. qtCombination
 * and shortcutText translate the same modifier bits, so a change to the modifier mapping has to be
 * made in both.
 */
#include "app/shell/MenuShortcuts.h"
#include "app/shell/MenuShortcutTitles.h"

#include "VavirAzozuzOda/hotkeys/KeyModifiers.h"

#include <array>

namespace divezuz::shell {

namespace {

using M = KeyModifiers;
// These four names let the table read in the desktop's terms while the bits stay those of the
// stored format.
constexpr std::uint8_t ctrl = M::command;
constexpr std::uint8_t alt = M::option;
constexpr std::uint8_t shift = M::shift;
// KeyModifiers::control is the Super key here, not Ctrl; using it for Ctrl in a row would give a
// Super shortcut.
constexpr std::uint8_t super = M::control;

// Key codes of the stored hotkey format (letters, digits, brackets, return, delete).
constexpr std::uint16_t vkZ = 6, vkI = 34, vkE = 14, vkD = 2, vkBackspace = 51, vkG = 5, vkRightBracket = 30,
                        vkLeftBracket = 33, vkF = 3, vkS = 1, vkC = 8, vk0 = 29, vkH = 4, vkL = 37, vkP = 35,
                        vkReturn = 36, vkN = 45, vkA = 0, vkR = 15, vkQ = 12, vkPeriod = 47, vkComma = 43;
// Index 0 is the key 1 and index 8 the key 9; the key 0 has its own constant. The codes do not run
// in order (5 is 23 and 6 is 22), so a digit's code has to be looked up here and cannot be
// computed from its neighbour.
constexpr std::array<std::uint16_t, 9> vkDigits{18, 19, 20, 21, 23, 22, 26, 28, 25};

// The size has to match the number of rows: one row too many does not compile, but one too few
// leaves a zeroed row that reads as undo with key code 0 and an empty label. Each command has one
// row, because the lookups stop at the first match, and each combination appears once, because
// menuShortcutTitles keys its result by combination. The stored code and the Qt key of a row must
// name the same key, or the menu and the conflict rules would disagree.
constexpr std::array<MenuShortcut, 46> table{{
    {MenuCommand::undo, vkZ, ctrl, Qt::Key_Z, "Undo"},
    {MenuCommand::redo, vkZ, ctrl | shift, Qt::Key_Z, "Redo"},
    {MenuCommand::layerProperties, vkI, ctrl, Qt::Key_I, "Properties…"},
    {MenuCommand::layerFilters, vkE, ctrl | alt, Qt::Key_E, "Filters…"},
    {MenuCommand::duplicateLayers, vkD, ctrl, Qt::Key_D, "Duplicate"},
    {MenuCommand::removeLayers, vkBackspace, ctrl, Qt::Key_Backspace, "Remove"},
    {MenuCommand::groupLayers, vkG, ctrl, Qt::Key_G, "Group Selected Layers"},
    {MenuCommand::ungroup, vkG, ctrl | shift, Qt::Key_G, "Ungroup"},
    {MenuCommand::rotateClockwise, vkRightBracket, ctrl | alt, Qt::Key_BracketRight, "Rotate 90° Clockwise"},
    {MenuCommand::rotateCounterClockwise, vkLeftBracket, ctrl | alt, Qt::Key_BracketLeft,
     "Rotate 90° Counter-clockwise"},
    {MenuCommand::fitToCanvas, vkF, ctrl | alt, Qt::Key_F, "Fit to Canvas"},
    {MenuCommand::stretchToCanvas, vkS, ctrl | alt, Qt::Key_S, "Stretch to Canvas"},
    {MenuCommand::centreOnCanvas, vkC, ctrl | alt, Qt::Key_C, "Centre on Canvas"},
    {MenuCommand::resetTransform, vk0, ctrl | alt, Qt::Key_0, "Reset Transform"},
    {MenuCommand::bringToFront, vkRightBracket, ctrl | shift, Qt::Key_BracketRight, "Bring to Front"},
    {MenuCommand::bringForward, vkRightBracket, ctrl, Qt::Key_BracketRight, "Bring Forward"},
    {MenuCommand::sendBackward, vkLeftBracket, ctrl, Qt::Key_BracketLeft, "Send Backward"},
    {MenuCommand::sendToBack, vkLeftBracket, ctrl | shift, Qt::Key_BracketLeft, "Send to Back"},
    {MenuCommand::toggleVisibility, vkH, ctrl | shift, Qt::Key_H, "Show or Hide"},
    {MenuCommand::toggleLock, vkL, ctrl | alt, Qt::Key_L, "Lock or Unlock"},
    {MenuCommand::studioMode, vkP, ctrl | shift, Qt::Key_P, "Studio Mode"},
    {MenuCommand::transitionToProgram, vkReturn, ctrl, Qt::Key_Return, "Transition to Program"},
    {MenuCommand::quickTransition1, vkDigits[0], ctrl | super, Qt::Key_1, "Quick Transition 1"},
    {MenuCommand::quickTransition2, vkDigits[1], ctrl | super, Qt::Key_2, "Quick Transition 2"},
    {MenuCommand::quickTransition3, vkDigits[2], ctrl | super, Qt::Key_3, "Quick Transition 3"},
    {MenuCommand::quickTransition4, vkDigits[3], ctrl | super, Qt::Key_4, "Quick Transition 4"},
    {MenuCommand::addScene, vkN, ctrl | shift, Qt::Key_N, "Add Scene"},
    {MenuCommand::scene1, vkDigits[0], ctrl, Qt::Key_1, "Scene 1"},
    {MenuCommand::scene2, vkDigits[1], ctrl, Qt::Key_2, "Scene 2"},
    {MenuCommand::scene3, vkDigits[2], ctrl, Qt::Key_3, "Scene 3"},
    {MenuCommand::scene4, vkDigits[3], ctrl, Qt::Key_4, "Scene 4"},
    {MenuCommand::scene5, vkDigits[4], ctrl, Qt::Key_5, "Scene 5"},
    {MenuCommand::scene6, vkDigits[5], ctrl, Qt::Key_6, "Scene 6"},
    {MenuCommand::scene7, vkDigits[6], ctrl, Qt::Key_7, "Scene 7"},
    {MenuCommand::scene8, vkDigits[7], ctrl, Qt::Key_8, "Scene 8"},
    {MenuCommand::scene9, vkDigits[8], ctrl, Qt::Key_9, "Scene 9"},
    {MenuCommand::audioProperties, vkA, ctrl | alt, Qt::Key_A, "Advanced Audio Properties…"},
    {MenuCommand::audioFilters, vkE, ctrl | alt | shift, Qt::Key_E, "Audio Filters…"},
    {MenuCommand::goLiveOrStopAll, vkL, ctrl, Qt::Key_L, "Go Live"},
    {MenuCommand::startOrStopRecording, vkR, ctrl | shift, Qt::Key_R, "Start Recording"},
    {MenuCommand::pauseOrResumeRecording, vkR, ctrl | alt | shift, Qt::Key_R, "Pause Recording"},
    {MenuCommand::saveReplay, vkR, ctrl | alt, Qt::Key_R, "Save Replay"},
    {MenuCommand::showChat, vkC, ctrl | shift, Qt::Key_C, "Show Chat"},
    {MenuCommand::stats, vkI, ctrl | alt, Qt::Key_I, "Stats"},
    {MenuCommand::quit, vkQ, ctrl, Qt::Key_Q, "Quit Divezuz"},
    {MenuCommand::openSettings, vkComma, ctrl, Qt::Key_Comma, "Settings…"},
}};

// Each bit is tested on its own, so combinations add up: the row of quickTransition1 has ctrl and
// super and becomes ControlModifier with MetaModifier and Key_1.
QKeyCombination qtCombination(const MenuShortcut& shortcut) {
    Qt::KeyboardModifiers modifiers;
    KeyModifiers m(shortcut.modifiers);
    if (m.contains(M::command)) {
        modifiers |= Qt::ControlModifier;
    }
    if (m.contains(M::option)) {
        modifiers |= Qt::AltModifier;
    }
    if (m.contains(M::shift)) {
        modifiers |= Qt::ShiftModifier;
    }
    if (m.contains(M::control)) {
        modifiers |= Qt::MetaModifier;
    }
    return QKeyCombination(modifiers, static_cast<Qt::Key>(shortcut.qtKey));
}

} // namespace

// The span points at a table with static storage, so callers may keep it.
std::span<const MenuShortcut> menuShortcutTable() {
    return table;
}

QKeySequence shortcutFor(MenuCommand command) {
    for (const MenuShortcut& shortcut : table) {
        if (shortcut.command == command) {
            return QKeySequence(qtCombination(shortcut));
        }
    }
    // An empty sequence is Qt's form of "no shortcut", so the result can be set on an action
    // without a check.
    return {};
}

// The modifiers are spelled out by hand because Qt would print Meta where this text says Super;
// only the bare key goes through QKeySequence. saveReplay gives "Ctrl+Alt+R" and quickTransition1
// gives "Ctrl+Super+1". A command without a row gives an empty string, which helpWithShortcut
// takes as no shortcut to add.
QString shortcutText(MenuCommand command) {
    // The desktop's words in its usual order: Ctrl, Alt, Shift, Super, then the key.
    for (const MenuShortcut& shortcut : table) {
        if (shortcut.command == command) {
            KeyModifiers m(shortcut.modifiers);
            QString text;
            if (m.contains(M::command)) {
                text += QStringLiteral("Ctrl+");
            }
            if (m.contains(M::option)) {
                text += QStringLiteral("Alt+");
            }
            if (m.contains(M::shift)) {
                text += QStringLiteral("Shift+");
            }
            if (m.contains(M::control)) {
                text += QStringLiteral("Super+");
            }
            return text + QKeySequence(shortcut.qtKey).toString(QKeySequence::NativeText);
        }
    }
    return {};
}

// Keys are built from the stored key code, not the Qt key, so they compare equal to combinations
// kept in the hotkey format.
KeyComboTitles menuShortcutTitles() {
    KeyComboTitles titles;
    for (const MenuShortcut& shortcut : table) {
        titles[KeyCombo{shortcut.keyCode, KeyModifiers(shortcut.modifiers)}] = std::string(shortcut.label);
    }
    // Ctrl+. has no MenuCommand and no row, so it is added by hand; shortcutFor and shortcutText
    // cannot return it.
    titles[KeyCombo{vkPeriod, KeyModifiers(ctrl)}] = "Stop";
    return titles;
}

} // namespace divezuz::shell
