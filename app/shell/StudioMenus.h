#pragma once
/// The menu bar: File, Edit, View, Layer, Scene, Audio, Stream, Scene Collection, Profile and Help.
/// Items call one model operation (or a hook of StudioActions); titles, checks and enabled states
/// follow the model. Every shortcut acts in every window of the studio.

#include "app/shell/MenuShortcuts.h"
#include "app/shell/StudioActions.h"

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::shell {

class StudioWindows;

class StudioMenus : public QObject {
    Q_OBJECT
public:
    StudioMenus(QMenuBar* bar, qt::QtAppModel& model, StudioActions& actions, StudioWindows& windows,
                std::function<void()> quit, QWidget* dialogParent);

    /// The action carrying a command's shortcut.
    QAction* action(MenuCommand command) const;
    /// A top-level menu by title.
    QMenu* menu(const QString& title) const;
    /// Recomputes titles, checks, enabled states and the lists that follow the documents.
    void refresh();

    /// Every action reachable from the bar, submenus included.
    static std::vector<QAction*> allActions(QMenuBar* bar);

    /// Asks for a name (the document menus' prompt); replaceable by tests.
    std::function<std::optional<std::string>(const QString& title, const QString& message,
                                             const QString& button, const QString& proposed)>
        askName;
    /// Shows a written file in the file manager; replaceable by tests.
    std::function<void(const QString& path)> reveal;

    /// An import's or export's outcome: an error becomes the model's alert, a written file is shown.
    void handleDocumentStatus(const std::optional<DocumentStatus>& status);

private:
    QAction* add(QMenu* menu, const QString& title, std::function<void()> run,
                 std::optional<MenuCommand> command = std::nullopt);
    void buildFileAndEdit();
    void buildLayer();
    void buildScene();
    void buildAudio();
    void buildStream();
    void buildDocuments(DocumentKind kind);
    void buildViewAndHelp();
    void routeUndo(bool redo);
    void refreshDocuments(DocumentKind kind);

    QMenuBar* bar_;
    qt::QtAppModel& model_;
    StudioActions& actions_;
    StudioWindows& windows_;
    std::function<void()> quit_;
    QWidget* dialogParent_;
    std::map<MenuCommand, QAction*> commands_;
    std::map<QString, QMenu*> menus_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace divezuz::shell
