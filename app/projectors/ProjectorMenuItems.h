#pragma once
/// The projector entries every projector menu carries (menu bar, toolbar, scene list, source rows,
/// canvas editor): "Windowed", a separator, then "Fullscreen on Display N (name)" for each display in
/// the system's order.

#include "app/projectors/ProjectorKind.h"

#include <QString>

#include <memory>

class QMenu;
class QScreen;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::preview {
class PreviewHub;
}

namespace divezuz::projectors {

/// The display's maker and model, or its name when it reports neither.
QString displayName(const QScreen* screen);
/// "Fullscreen on Display 2 (name)"; displays are numbered from 1.
QString fullscreenItemTitle(int number, const QScreen* screen);

/// Appends the entries for `kind` to `menu`; each opens its projector through the shared controller.
void addProjectorItems(QMenu* menu, qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub,
                       const ProjectorKind& kind);

} // namespace divezuz::projectors
