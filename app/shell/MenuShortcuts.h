#pragma once
/// Every key equivalent of the menu bar in one table: the menus take their shortcuts from it and the
/// model's hotkey conflict rules receive the same combinations with their item labels.

#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

namespace divezuz::shell {

/// What a shortcut does; also the key of the action carrying it.
enum class MenuCommand {
    undo,
    redo,
    layerProperties,
    layerFilters,
    duplicateLayers,
    removeLayers,
    groupLayers,
    ungroup,
    rotateClockwise,
    rotateCounterClockwise,
    fitToCanvas,
    stretchToCanvas,
    centreOnCanvas,
    resetTransform,
    bringToFront,
    bringForward,
    sendBackward,
    sendToBack,
    toggleVisibility,
    toggleLock,
    studioMode,
    transitionToProgram,
    quickTransition1,
    quickTransition2,
    quickTransition3,
    quickTransition4,
    addScene,
    scene1,
    scene2,
    scene3,
    scene4,
    scene5,
    scene6,
    scene7,
    scene8,
    scene9,
    audioProperties,
    audioFilters,
    goLiveOrStopAll,
    startOrStopRecording,
    pauseOrResumeRecording,
    saveReplay,
    showChat,
    stats,
    quit,
    openSettings,
};

struct MenuShortcut {
    MenuCommand command;
    std::uint16_t keyCode;  ///< the stored key code the hotkey files use
    std::uint8_t modifiers; ///< KeyModifiers bits: command is Ctrl, option Alt, control Super
    int qtKey;              ///< the same key for Qt
    std::string_view label; ///< the item's title (for a conflict message)
};

std::span<const MenuShortcut> menuShortcutTable();

/// The Qt key sequence of a command; empty for a command without a shortcut.
QKeySequence shortcutFor(MenuCommand command);

/// Ctrl+Shift+R, as texts that name a key print it.
QString shortcutText(MenuCommand command);

} // namespace divezuz::shell
