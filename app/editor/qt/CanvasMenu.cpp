/*
 * Walks the entries in order and recurses into each submenu, so nested tables become nested menus;
 * the actions call copies of the entries' callbacks, so the table need not outlive the call.
 */
#include "app/editor/qt/CanvasMenu.h"

#include <QMenu>

namespace divezuz::editor {

void fillMenu(QMenu& menu, const std::vector<CanvasMenuEntry>& entries) {
    for (const CanvasMenuEntry& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QString title = QString::fromStdString(entry.title);
        if (entry.isSubmenu) {
            QMenu* sub = menu.addMenu(title);
            // A greyed-out submenu is still filled.
            sub->setEnabled(entry.enabled);
            fillMenu(*sub, entry.submenu);
            continue;
        }
        // A tab puts the keys in the shortcut column without binding them: the main menu owns them.
        QAction* action = menu.addAction(
            entry.keys.empty() ? title : title + QLatin1Char('\t') + QString::fromStdString(entry.keys));
        action->setEnabled(entry.enabled);
        // An empty checked means no box at all, while false gives an unticked one.
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(*entry.checked);
        }
        if (entry.run) {
            QObject::connect(action, &QAction::triggered, &menu, [run = entry.run] { run(); });
        }
    }
}

} // namespace divezuz::editor
