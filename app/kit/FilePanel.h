#pragma once
/// Where the studio asks the user for a folder or a file: the desktop's file dialog behind an
/// interface, so tests put a panel of their own in its place. The `parent` of each call is the widget
/// that asks; the dialog sits over that widget's outermost window, so a popup, popover or sheet that
/// closes meanwhile does not take the dialog with it. A caller that may itself be gone when the call
/// returns checks that before it touches itself again.

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace divezuz::kit {

class FilePanel {
public:
    virtual ~FilePanel() = default;

    /// A folder the user picked (new folders may be made on the way); none when cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const QString& title) = 0;
    /// An existing file; `filter` in Qt's "Name (*.ext)" form, empty for any file.
    virtual std::optional<std::filesystem::path> chooseFile(QWidget* parent, const QString& title,
                                                            const QString& filter) = 0;
    /// An existing file, the panel opening in `folder`. A panel that keeps no folder of its own (the
    /// tests') answers as chooseFile does.
    virtual std::optional<std::filesystem::path> chooseFileIn(QWidget* parent, const QString& title,
                                                              const QString& filter,
                                                              const std::filesystem::path& folder);
    /// Several existing files; empty when cancelled. A panel that offers one file at a time answers
    /// with that one.
    virtual std::vector<std::filesystem::path> chooseFiles(QWidget* parent, const QString& title,
                                                           const QString& filter);
    /// Where to write a file, starting from `suggestedName` (a name, or a path naming the folder too).
    virtual std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent, const QString& title,
                                                                const QString& suggestedName,
                                                                const QString& filter) = 0;

    /// The panel every view uses: the desktop's dialog unless one was installed.
    static FilePanel& shared();
    /// Replaces the shared panel; none puts the desktop's dialog back, as yet with no last folder.
    static void install(std::shared_ptr<FilePanel> panel);
};

} // namespace divezuz::kit
