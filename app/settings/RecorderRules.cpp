/*
 * Turns a key press into a recorder's next move without touching any widget, after an X key code
 * has been translated to the stored key position.
 */
#include "app/settings/RecorderRules.h"

#include "app/hotkeys/VirtualKeyCodes.h"

namespace divezuz::settings {

namespace {
constexpr std::uint16_t deleteKey = 51;
constexpr std::uint16_t forwardDeleteKey = 117;
constexpr std::uint16_t escapeKey = 53;
} // namespace

RecorderOutcome recorderOutcome(std::optional<std::uint16_t> keyCode, KeyModifiers modifiers) {
    if (!keyCode) return {};
    KeyCombo combo{*keyCode, modifiers};
    // Tested before the special keys, so Ctrl+Escape is recorded as a shortcut while Escape alone
    // cancels.
    if (!modifiers.empty()) return {RecorderOutcome::Kind::report, combo};
    if (*keyCode == deleteKey || *keyCode == forwardDeleteKey)
        return {RecorderOutcome::Kind::report, std::nullopt};
    if (*keyCode == escapeKey) return {RecorderOutcome::Kind::cancel, std::nullopt};
    return {RecorderOutcome::Kind::report, combo};
}

std::optional<std::uint16_t> keyCodeForXKeycode(std::uint32_t xKeycode) {
    // The subtraction is unsigned: a code below the offset would wrap round to a huge number.
    if (xKeycode < hotkeys::xKeycodeOffset) return std::nullopt;
    return hotkeys::keyCodeForEvdev(static_cast<std::uint16_t>(xKeycode - hotkeys::xKeycodeOffset));
}

} // namespace divezuz::settings
