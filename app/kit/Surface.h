#pragma once
/// The themed surfaces panels and cards stand on: a filled rounded rectangle, an edge line and a drop
/// shadow, in one of three elevations.

#include <QFrame>

#include <optional>

class QPainter;
class QRectF;

namespace divezuz::kit {

enum class SurfaceLevel { panel, card, raised };

struct SurfaceLook {
    double borderWidth = 0;
    double shadowOpacity = 0; ///< multiplies the theme's shadow colour
    double shadowBlur = 0;
    double shadowOffset = 0;
};

SurfaceLook surfaceLook(SurfaceLevel level);

/// Paints the surface into `rect` (the shadow spills below and around it).
void paintSurface(QPainter& painter, const QRectF& rect, SurfaceLevel level, double radius);

/// A soft shadow under a rounded rectangle, built from a few widening translucent outlines.
void paintShadow(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double blur,
                 double offsetDown);

/// A container drawn on a surface; its contents go in its layout, inset by the shadow margin.
class Surface : public QFrame {
    Q_OBJECT
public:
    explicit Surface(SurfaceLevel level, std::optional<double> radius = std::nullopt,
                     QWidget* parent = nullptr);

    SurfaceLevel level() const { return level_; }
    double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SurfaceLevel level_;
    double radius_;
};

} // namespace divezuz::kit
