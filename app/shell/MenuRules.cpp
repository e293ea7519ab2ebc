/*
 * Turns library, scene and transition data into menu rows, titles and enabled flags. Each function
 * works from its arguments alone and returns fresh values, so a menu has to call again after the
 * model changes. Text leaves the model as std::string and becomes QString through menuQs;
 * promptAnswer goes the other way for names the user types.
 */
#include "app/shell/MenuRules.h"

#include "VavirAzozuzOda/documents/LibraryNaming.h"

#include <cmath>

namespace divezuz::shell {

namespace {
QString menuQs(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

QString undoTitle(const std::optional<std::string>& label) {
    return label ? QStringLiteral("Undo ") + menuQs(*label) : QStringLiteral("Undo");
}

QString redoTitle(const std::optional<std::string>& label) {
    return label ? QStringLiteral("Redo ") + menuQs(*label) : QStringLiteral("Redo");
}

// Traced: 450 leaves 90, and -90 stays -90 in fmod, then becomes 270. A tiny negative such as
// -1e-12 lands on or just under 360 after the addition, so the last test turns it into 0 and keeps
// 360 out of the result.
double normalisedRotation(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) {
        r += 360.0;
    }
    if (std::abs(r - 360.0) < 1e-9) {
        r = 0;
    }
    return r;
}

std::vector<SceneMenuEntry> sceneMenuEntries(const SceneCollection& collection) {
    std::vector<SceneMenuEntry> entries;
    for (const StudioScene* scene : collection.visibleScenes()) {
        if (entries.size() == 9) {
            break;
        }
        // The size is read before the push, so the first scene gets 1 and the ninth gets 9; the
        // check above ends the loop before a tenth could get a digit with no key.
        entries.push_back({scene->id, menuQs(scene->name), static_cast<int>(entries.size()) + 1});
    }
    return entries;
}

std::vector<QuickTransitionEntry> quickTransitionEntries(const TransitionSettings& transitions) {
    std::vector<QuickTransitionEntry> entries;
    for (const TransitionSpec& spec : transitions.quick) {
        int position = static_cast<int>(entries.size()) + 1;
        // A fifth quick transition and those after it stay in the menu with digit 0, since the
        // shortcut table has rows for four.
        entries.push_back({spec, menuQs(spec.label()), position <= 4 ? position : 0});
    }
    return entries;
}

// With profiles A, B and C, B active and the studio live, A and C are disabled, B stays checked
// and enabled, New and Duplicate are off, and Rename and Export stay on. Other kinds of document
// ignore isLive. When activeID is empty or matches no entry, active stays null and Duplicate,
// Rename and Export are all off.
DocumentMenuState documentMenuState(DocumentKind kind, const std::vector<LibraryEntry>& entries,
                                    const std::optional<Uuid>& activeID, bool isLive) {
    DocumentMenuState state;
    bool lockedProfile = kind == DocumentKind::profiles && isLive;
    const LibraryEntry* active = nullptr;
    for (const LibraryEntry& entry : entries) {
        bool isActive = activeID && entry.id == *activeID;
        if (isActive) {
            active = &entry;
        }
        state.entries.push_back({entry.id, menuQs(entry.name), isActive, !lockedProfile || isActive});
    }
    state.showLiveLine = lockedProfile;
    state.newEnabled = !lockedProfile;
    state.duplicateEnabled = active != nullptr && !lockedProfile;
    state.renameEnabled = active != nullptr;
    state.exportEnabled = active != nullptr;
    return state;
}

std::string proposedNewName(const std::vector<LibraryEntry>& entries) {
    std::vector<std::string> names;
    for (const LibraryEntry& entry : entries) {
        names.push_back(entry.name);
    }
    return LibraryNaming::unique("Untitled", names, "Untitled");
}

std::optional<std::string> promptAnswer(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed.toStdString();
}

QString quitWhileLiveText(bool recording) {
    return recording ? QStringLiteral("Quitting stops every destination and finishes the recording.")
                     : QStringLiteral("Quitting stops every destination.");
}

QString closeWhileLiveText(bool recording) {
    return (recording
                ? QStringLiteral("The stream and the recording go on without a window, and nothing on this "
                                 "desktop shows that they do.")
                : QStringLiteral("The stream goes on without a window, and nothing on this desktop shows "
                                 "that it does.")) +
           QStringLiteral(" Start Divezuz again to bring its window back.");
}

QString helpWithShortcut(const QString& text, const QString& shortcut) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the help text is left
    // as it is and not replaced by the shortcut.
    return shortcut.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, shortcut);
}

// The order of the pushes is the order of the rows: two programs, two previews, the scene, the
// multiview. That makes six rows, or five when editing is null. The scene and multiview rows take
// the edited canvas, while program and preview cover both.
std::vector<ProjectorMenuRow> projectorMenuRows(const StudioScene* editing, CanvasID edited) {
    using projectors::ProjectorKind;
    auto ratio = [](CanvasID canvas) {
        return canvas == CanvasID::vertical ? QStringLiteral("9:16") : QStringLiteral("16:9");
    };
    std::vector<ProjectorMenuRow> rows;
    for (CanvasID canvas : {CanvasID::landscape, CanvasID::vertical})
        rows.push_back({QStringLiteral("Program ") + ratio(canvas), ProjectorKind::program(canvas)});
    for (CanvasID canvas : {CanvasID::landscape, CanvasID::vertical})
        rows.push_back({QStringLiteral("Preview ") + ratio(canvas), ProjectorKind::preview(canvas)});
    if (editing)
        rows.push_back({QStringLiteral("Scene \u201C") + QString::fromStdString(editing->name) +
                            QStringLiteral("\u201D"),
                        ProjectorKind::scene(editing->id, edited)});
    rows.push_back({QStringLiteral("Multiview"), ProjectorKind::multiview(edited)});
    return rows;
}

} // namespace divezuz::shell
