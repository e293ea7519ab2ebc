#pragma once
/// Which running applications the application-audio picker offers: the sound server's playing
/// streams, one row per program binary (what the capture binds to), named as the program calls
/// itself, sorted by name with case ignored, never the studio itself.

#include "platform/pipewire/PipeWireGraph.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::pickers {

struct AppAudioEntry {
    std::string binary;   ///< application.process.binary: the row's identity and the source's bundleID
    std::string name;     ///< application.name, else the binary
    std::string iconName; ///< application.icon-name; empty when the program names none
    bool operator==(const AppAudioEntry&) const = default;
};

inline constexpr std::string_view appAudioTitle = "Capture an application's audio";
inline constexpr std::string_view appAudioExplanation =
    "Only that app's sound is mixed (a game, a music player, a call). Uses sound recording access; no "
    "picture is captured.";
/// Listed in a scripted or fresh run when nothing plays, so such runs always show a row.
inline constexpr std::string_view demoAppBinary = "com.example.music";
inline constexpr std::string_view demoAppName = "Music";

/// From a snapshot of the sound server's registry. Streams of clients whose process is `ownPID` are
/// left out, and so is every stream of that binary.
std::vector<AppAudioEntry> appAudioEntries(const std::vector<PipeWireNode>& nodes,
                                           const std::vector<PipeWireClient>& clients,
                                           std::optional<int> ownPID, bool scriptedRun);

/// The first entry with the selected binary; none when nothing (or something gone) is selected.
std::optional<AppAudioEntry> chosenApp(const std::vector<AppAudioEntry>& entries,
                                       const std::optional<std::string>& selection);

} // namespace divezuz::pickers
