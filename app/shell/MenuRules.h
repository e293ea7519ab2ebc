#pragma once
/// The decisions behind the menu bar's titles, enabled states and shortcuts, as plain functions a
/// test can call without a window.

#include "app/projectors/ProjectorKind.h"
#include "app/shell/StudioActions.h"

#include "VavirAzozuzOda/documents/LibraryEntry.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace divezuz::shell {

/// "Undo " and the label, or "Undo" without one; the same for "Redo".
QString undoTitle(const std::optional<std::string>& label);
QString redoTitle(const std::optional<std::string>& label);

/// An angle in [0, 360): the remainder keeps the dividend's sign, negatives gain 360, and anything
/// within 1e-9 of 360 is 0.
double normalisedRotation(double degrees);

struct SceneMenuEntry {
    Uuid id;
    QString title;
    int digit = 0; ///< 1…9, the Ctrl+digit shortcut
};

/// The first nine scenes that are not group containers, numbered from 1.
std::vector<SceneMenuEntry> sceneMenuEntries(const SceneCollection& collection);

struct QuickTransitionEntry {
    TransitionSpec transition;
    QString title;
    int digit = 0; ///< 1…4 for Ctrl+Super+digit, 0 for none
};

std::vector<QuickTransitionEntry> quickTransitionEntries(const TransitionSettings& transitions);

struct DocumentMenuEntry {
    Uuid id;
    QString title;
    bool checked = false;
    bool enabled = true;
};

/// One library's menu: the entries, the line shown while live, and which actions may run.
struct DocumentMenuState {
    std::vector<DocumentMenuEntry> entries;
    bool showLiveLine = false; ///< "Stop streaming to switch profiles"
    bool newEnabled = true;
    bool duplicateEnabled = true;
    bool renameEnabled = true;
    bool exportEnabled = true;
};

DocumentMenuState documentMenuState(DocumentKind kind, const std::vector<LibraryEntry>& entries,
                                    const std::optional<Uuid>& activeID, bool isLive);

/// "Untitled", or "Untitled N" with the lowest free N from 2.
std::string proposedNewName(const std::vector<LibraryEntry>& entries);

/// The name a prompt's answer stands for: trimmed, and none when nothing is left.
std::optional<std::string> promptAnswer(const QString& text);

/// "Quitting stops every destination" with " and finishes the recording" while recording, and a
/// full stop.
QString quitWhileLiveText(bool recording);
/// What closing the main window while live does where nothing on the desktop (no status-area icon, no
/// notification service) can show where the studio went.
QString closeWhileLiveText(bool recording);

/// "Stop recording (Ctrl+Shift+R)": a help text with the key of its menu command.
QString helpWithShortcut(const QString& text, const QString& shortcut);

struct ProjectorMenuRow {
    QString title;
    projectors::ProjectorKind kind;
};

/// The Scene menu's projector submenus: program and preview of each canvas, the editing scene (when
/// there is one) and the multiview on the edited canvas.
std::vector<ProjectorMenuRow> projectorMenuRows(const StudioScene* editing, CanvasID edited);

} // namespace divezuz::shell
