#pragma once
/// The studio actions a hotkey can trigger, some aimed at a scene, an audio source or a layer.

#include "platform/foundation/Uuid.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

enum class HotkeyKind {
    switchScene,
    transition,
    toggleStudioMode,
    toggleStream,
    startStream,
    stopStream,
    toggleRecording,
    startRecording,
    stopRecording,
    toggleMute,
    mute,
    unmute,
    toggleLayer,
    showLayer,
    hideLayer,
    pushToTalk,
    pushToMute,
    togglePauseRecording,
    toggleReplayBuffer,
    saveReplay,
};

inline constexpr std::size_t hotkeyKindCount = 20;
extern const std::array<HotkeyKind, hotkeyKindCount> allHotkeyKinds;

std::string_view toString(HotkeyKind kind);
std::optional<HotkeyKind> hotkeyKindFromString(std::string_view text);
inline std::optional<HotkeyKind> fromString(std::string_view text, HotkeyKind*) {
    return hotkeyKindFromString(text);
}
/// Aimed at a scene, an audio source or a layer.
bool needsTarget(HotkeyKind kind);
/// Acts on press and again on release (push-to-talk, push-to-mute).
bool isHeld(HotkeyKind kind);

/// The names the titles look targets up in, taken from the current collection.
struct HotkeyTargetNames {
    struct Named {
        Uuid id;
        std::string name;
    };
    struct Layer {
        Uuid id;
        /// Already "Group ▸ Item" for an item inside a group.
        std::string label;
        std::string sceneName;
    };
    std::vector<Named> scenes;
    std::vector<Named> audioInputs;
    std::vector<Layer> layers;
};

class HotkeyAction {
public:
    /// The action for `kind`; a targeted kind without `target` gives nothing, and an untargeted
    /// kind ignores `target`.
    static std::optional<HotkeyAction> make(HotkeyKind kind, std::optional<Uuid> target = std::nullopt);

    HotkeyKind kind() const { return kind_; }
    /// The scene, source or layer aimed at; nothing for untargeted kinds.
    std::optional<Uuid> targetID() const { return target_; }

    /// "Switch to Intro", "Mute/Unmute: Removed source"…
    std::string title(const HotkeyTargetNames& names) const;

    friend bool operator==(const HotkeyAction&, const HotkeyAction&) = default;

private:
    HotkeyAction(HotkeyKind kind, std::optional<Uuid> target) : kind_(kind), target_(target) {}

    HotkeyKind kind_;
    std::optional<Uuid> target_;
};

/// True when the action has no target or its target is in the matching list.
bool hasLiveTarget(const HotkeyAction& action, const HotkeyTargetNames& names);

} // namespace divezuz
