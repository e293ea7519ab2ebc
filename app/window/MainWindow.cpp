#include "app/window/MainWindow.h"

#include "app/window/WindowPlacement.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace divezuz::window {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Divezuz"));
    setMinimumSize(minimumFrame);
    resize(defaultSize);
}

void MainWindow::showEvent(QShowEvent* event) {
    // Placed by the studio rather than the window manager, which may open a window this tall partly
    // below the bottom of a smaller screen.
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        placeInside(*this);
    }
    QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeRule_ && !closeRule_(*this)) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace divezuz::window
