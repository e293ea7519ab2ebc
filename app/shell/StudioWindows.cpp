/*
 * Keeps one table of declared windows and one of open ones, both keyed by identifier, and builds a
 * window only when it is asked for. Opening looks in the open table first and turns to the
 * declaration only if nothing is there. Closing a built window deletes it, which clears its
 * guarded pointer, so the next opening makes it afresh with whatever content is declared by then.
 */
#include "app/shell/StudioWindows.h"

#include "app/kit/EmptyStateView.h"
#include "app/kit/Theme.h"
#include "app/window/WindowPlacement.h"

#include <QVBoxLayout>

namespace divezuz::shell {

namespace {

QWidget* standIn(const QString& symbol, const QString& title, const QString& message) {
    return new kit::EmptyStateView(symbol, title, message);
}

} // namespace

StudioWindows::StudioWindows() {
    declare({QStringLiteral("stats"), QStringLiteral("Stats"), QSize(760, 640), QSize(640, 420), [] {
                 return standIn(QStringLiteral("chart.bar"), QStringLiteral("No statistics yet"),
                                QStringLiteral("Bitrate, dropped frames and encoder load appear here while "
                                               "you stream or record."));
             }});
    declare({QStringLiteral("chat"), QStringLiteral("Chat"), QSize(360, 560), QSize(300, 360), [] {
                 return standIn(QStringLiteral("ellipsis.circle"), QStringLiteral("No chat"),
                                QStringLiteral("Sign in to a platform to see its chat here."));
             }});
    declare({QStringLiteral("menubar-preview"), QStringLiteral("Menu bar panel"), QSize(), QSize(), [] {
                 return standIn(QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Divezuz"),
                                QStringLiteral("The studio's quick controls."));
             }});
}

void StudioWindows::declare(WindowDeclaration declaration) {
    // Copied out first, since the next line moves the whole declaration away, identifier included.
    // Declaring an identifier again replaces its earlier entry.
    QString id = declaration.identifier;
    declared_[id] = std::move(declaration);
}

void StudioWindows::setContent(const QString& identifier, std::function<QWidget*()> content) {
    // An identifier nobody declared is ignored, and a window already open keeps the content it
    // has.
    if (auto it = declared_.find(identifier); it != declared_.end()) {
        it->second.content = std::move(content);
    }
}

QWidget* StudioWindows::find(const QString& identifier) const {
    auto it = open_.find(identifier);
    // A closed window's entry stays in the map with a null pointer, so both cases give null.
    return it == open_.end() ? nullptr : it->second.data();
}

QWidget* StudioWindows::open(const QString& identifier) {
    QWidget* window = find(identifier);
    if (!window) {
        auto it = declared_.find(identifier);
        if (it == declared_.end()) {
            return nullptr;
        }
        const WindowDeclaration& d = it->second;
        window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(identifier);
        window->setWindowTitle(d.title);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (d.content) {
            layout->addWidget(d.content());
        }
        if (!d.minimumSize.isEmpty()) {
            window->setMinimumSize(d.minimumSize);
        }
        // A size hint 900 wide turns the stats window's 760 × 640 into 900 × 640; the 0 leaves the
        // height alone.
        if (!d.defaultSize.isEmpty()) {
            // Content that needs more width than the default (the stats tables) gets it.
            window->resize(d.defaultSize.expandedTo(QSize(window->sizeHint().width(), 0)));
        } else {
            window->adjustSize();
        }
        window::placeInside(*window);
        open_[identifier] = window;
    }
    // Read before show() makes it true. A minimized window still counts as visible, so restoring
    // one does not call onShown.
    bool wasVisible = window->isVisible();
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (!wasVisible && onShown) {
        onShown(identifier);
    }
    return window;
}

} // namespace divezuz::shell
