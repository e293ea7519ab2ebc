/*
 * Fills a menu with a windowed entry and one full-screen entry per display, each opening a
 * projector through the shared controller. The displays are read once, as the items are added.
 */
#include "app/projectors/ProjectorMenuItems.h"

#include "app/kit/Mnemonics.h"
#include "app/projectors/ProjectorController.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

namespace divezuz::projectors {

QString displayName(const QScreen* screen) {
    if (!screen) return {};
    // Trimming removes the joining space when either part is missing; if both are, nothing is left
    // and the screen's name is used.
    const QString product = (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed();
    return product.isEmpty() ? screen->name() : product;
}

QString fullscreenItemTitle(int number, const QScreen* screen) {
    // The name is inserted last, so a "%1" within it is not replaced.
    return QStringLiteral("Fullscreen on Display %1 (%2)").arg(number).arg(displayName(screen));
}

void addProjectorItems(QMenu* menu, qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub,
                       const ProjectorKind& kind) {
    QAction* windowed = menu->addAction(QStringLiteral("&Windowed"));
    // The hub is shared and the kind copied, but the model is held by reference and must outlive
    // these items.
    QObject::connect(windowed, &QAction::triggered, menu,
                     [&model, hub, kind] { ProjectorController::shared().openProjector(kind, model, hub); });
    menu->addSeparator();
    int number = 1;
    for (QScreen* screen : QGuiApplication::screens()) {
        QAction* item = menu->addAction(kit::literalMenuText(fullscreenItemTitle(number++, screen)));
        // A display that goes away before the item is chosen opens nothing.
        QObject::connect(item, &QAction::triggered, menu, [&model, hub, kind, screen = QPointer(screen)] {
            if (screen) ProjectorController::shared().openProjector(kind, model, hub, screen);
        });
    }
}

} // namespace divezuz::projectors
