#pragma once
/// The sidebar's menus, built afresh from the model each time they open: a scene row's, a layer
/// row's and the "Add Source" menu. Their entries call the model or the sidebar's flows.

#include "platform/foundation/Uuid.h"

class QMenu;
class QWidget;

namespace divezuz::sidebar {

class SidebarView;

class SidebarMenus {
public:
    static QMenu* scene(SidebarView& view, const Uuid& scene, QWidget* parent);
    static QMenu* layer(SidebarView& view, const Uuid& item, QWidget* parent);
    static QMenu* addSource(SidebarView& view, QWidget* parent);
};

} // namespace divezuz::sidebar
