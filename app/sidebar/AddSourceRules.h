#pragma once
/// The "Add Source" menu as a table, and every source it makes: descriptor, landscape and vertical
/// layouts, decided without a window; the texts its flows show.

#include "VavirAzozuzOda/model/ItemLayout.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::sidebar {

inline constexpr std::string_view addSourceTitle = "Add Source";

enum class AddSourceAction {
    camera,
    screen,
    microphone,
    desktopAudio,
    appAudio,
    zaduda,
    image,
    slideshow,
    mediaFile,
    text,
    browser,
    colour,
    testSignal,
    testTone,
    scene,
    groupSelection,
};

struct AddSourceItem {
    AddSourceAction action;
    std::string_view title;
    std::string_view symbol;
};
struct AddSourceSection {
    std::string_view title;
    std::vector<AddSourceItem> items;
};
/// The three sections in menu order.
const std::vector<AddSourceSection>& addSourceMenu();

inline constexpr std::string_view noNestableScene = "No other scene can be shown here";
/// Scenes the editing scene may show without showing itself; none without an editing scene.
std::vector<StudioScene> nestCandidates(const SceneCollection& collection, const StudioScene* editing);

/// A source to add: what `AppModel::addSource` is handed.
struct NewSource {
    SourceDescriptor descriptor;
    ItemLayout landscape;
    std::optional<ItemLayout> vertical;
};

NewSource colourSource();
NewSource testSignalSource();
NewSource testToneSource();
NewSource desktopAudioSource();
NewSource appAudioSource(const std::string& bundleID, const std::string& name);
/// `kind` is camera or microphone.
NewSource deviceSource(SourceKind kind, const CaptureDeviceInfo& device);
/// `kind` is screen, window or application.
NewSource screenSource(SourceKind kind);
/// `kind` is image or mediaFile; named after the file without its extension.
NewSource fileSource(const std::filesystem::path& file, SourceKind kind);
/// One folder stays a folder; otherwise the chosen files, in order, and no folders (a folder among
/// several items would be a slide that never shows). None when nothing usable was chosen.
std::optional<NewSource>
slideshowSource(const std::vector<std::filesystem::path>& chosen,
                const std::function<bool(const std::filesystem::path&)>& isDirectory);
NewSource textSource(const std::string& text);

/// What the text sheet says.
inline constexpr std::string_view textSheetTitle = "Add text";
inline constexpr std::string_view textPlaceholder = "Text";
inline constexpr std::string_view textStartingWords = "Live now";
inline constexpr std::string_view textSheetHint = "Font, outline, shadow, background, a scrolling ticker and "
                                                  "reading from a file are in Properties (Ctrl+I).";

inline constexpr std::string_view slideshowPrompt = "Choose a folder of images, or several images";

/// Linux gives cameras to the members of the "video" group.
inline constexpr std::string_view cameraRefused =
    "Camera access is off. Add your user to the video group, then log in again.";
inline constexpr std::string_view microphoneRefused =
    "Microphone access is off. Enable it in system settings → Privacy → Microphone.";
inline constexpr std::string_view desktopAudioRefused =
    "Desktop audio needs sound recording access: turn Divezuz on in system settings → Privacy, then reopen "
    "Divezuz.";
inline constexpr std::string_view appAudioRefused =
    "Application audio needs sound recording access: turn Divezuz on in system settings → Privacy, then "
    "reopen Divezuz.";

} // namespace divezuz::sidebar
