#include "app/window/MainWindow.h"

#include <QCloseEvent>

namespace divezuz::window {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Divezuz"));
    setMinimumSize(minimumFrame);
    resize(defaultSize);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeRule_ && !closeRule_(*this)) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace divezuz::window
