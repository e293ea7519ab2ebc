#pragma once
/// The operations the menus and the quit path call that the application model does not offer yet
/// (streaming, recording, replay, scenes, layers, document switching). Each is a hook that the issue
/// building the operation fills; an item whose hook is empty stays disabled, so no menu item ever
/// pretends to work.

#include "app/documents/DocumentStatus.h"
#include "app/model/DocumentMode.h"
#include "app/projectors/ProjectorKind.h"

#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "platform/foundation/Uuid.h"

#include <functional>
#include <optional>
#include <string>

class QMenu;

namespace divezuz::shell {

using DocumentKind = DocumentMode;

/// What an import or export reports back: an error goes to the model's alert, a written file is
/// shown in the file manager.
using DocumentStatus = documents::DocumentStatus;

struct StudioActions {
    // Stream menu.
    std::function<void()> startStreaming;
    std::function<void()> stopStreaming;
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
    std::function<void(bool)> setRecordingPaused;
    std::function<bool()> recordingPaused;
    std::function<void()> startReplayBuffer;
    std::function<void()> stopReplayBuffer;
    std::function<void()> saveReplay;
    std::function<void()> remuxRecording;
    std::function<void()> runSpeedTest;
    std::function<bool()> speedTestRunning;

    /// Stops every output, the recording and the replay buffer, then calls `done` once they have
    /// stopped; the quit path gives it five seconds at most.
    std::function<void(std::function<void()> done)> stopAllForTermination;

    // Scene menu.
    std::function<void(std::optional<TransitionSpec>)> transitionToProgram;
    std::function<void()> addScene;
    std::function<void(const Uuid&)> duplicateScene;
    std::function<void(const Uuid&)> deleteScene;
    std::function<void(const Uuid&)> selectScene;
    std::function<void(const TransitionSpec&)> setTransition;
    std::function<void()> closeAllProjectors;
    /// Appends the "Windowed" and per-display entries that open a projector of `kind`.
    std::function<void(QMenu* menu, const projectors::ProjectorKind& kind)> projectorItems;

    // Layer menu: each acts on the model's selection.
    std::function<void(const std::string& command)> layerCommand;
    std::function<bool()> canGroupSelection;
    std::function<bool(const Uuid&)> isGroup;

    // Audio menu.
    std::function<void()> showAudioProperties;
    std::function<void(const Uuid&)> showAudioFilters;
    std::function<void()> resetClipIndicators;

    // Document menus.
    std::function<void(DocumentKind, const Uuid&)> switchDocument;
    std::function<void(DocumentKind, const std::string& name)> newDocument;
    std::function<void(DocumentKind, const Uuid&, const std::string& name)> duplicateDocument;
    std::function<void(DocumentKind, const Uuid&, const std::string& name)> renameDocument;
    std::function<void(DocumentKind)> manageDocuments;
    std::function<std::optional<DocumentStatus>(DocumentKind)> importDocument;
    std::function<std::optional<DocumentStatus>(DocumentKind, const Uuid&)> exportDocument;

    // Settings window (File → Settings…, Ctrl+,).
    std::function<void()> openSettings;

    // Help menu.
    std::function<void()> exportDiagnostics;
    std::function<void()> checkForUpdates;
};

} // namespace divezuz::shell
