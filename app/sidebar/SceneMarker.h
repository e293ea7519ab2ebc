#pragma once
/// Draws the scene marker: the 11-point ring and dot that tell the program scene, the preview scene
/// and whether the program is on air.

#include "app/sidebar/SceneListRules.h"

#include <QPointF>

class QPainter;

namespace divezuz::sidebar {

class SceneMarker {
public:
    static constexpr double size = 11;
    /// Centred on `centre`.
    static void paint(QPainter& painter, QPointF centre, const MarkerLook& look);
};

} // namespace divezuz::sidebar
