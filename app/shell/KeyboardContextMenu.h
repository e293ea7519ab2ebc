#pragma once
/// Shift+F10 opens the context menu of the focused widget, as the Menu key does: the convention of
/// the Linux desktops, which Qt leaves to the program.

#include <QObject>

namespace divezuz::shell {

class KeyboardContextMenu : public QObject {
    Q_OBJECT
public:
    /// Watches every key press of the application while it lives.
    explicit KeyboardContextMenu(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace divezuz::shell
