#pragma once
/// What one key press does to a shortcut recorder, as a plain function: a combination to report, a
/// clear, a cancel, or nothing yet (a modifier on its own).

#include "VavirAzozuzOda/hotkeys/KeyCombo.h"

#include <cstdint>
#include <optional>

namespace divezuz::settings {

struct RecorderOutcome {
    enum class Kind { keepListening, report, cancel } kind = Kind::keepListening;
    /// For `report`: the new combination, none to clear the shortcut.
    std::optional<KeyCombo> combo;
    friend bool operator==(const RecorderOutcome&, const RecorderOutcome&) = default;
};

/// `keyCode` is the stored key position of the pressed key (none for keys no position names, the
/// modifier keys among them); `modifiers` holds only Ctrl, Alt, Shift and Super.
RecorderOutcome recorderOutcome(std::optional<std::uint16_t> keyCode, KeyModifiers modifiers);

/// The stored key position of an X key code.
std::optional<std::uint16_t> keyCodeForXKeycode(std::uint32_t xKeycode);

} // namespace divezuz::settings
