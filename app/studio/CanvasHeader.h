#pragma once
/// The line above a studio pane: its name, its scene, the canvas's ratio and, on the program while a
/// destination is on air, the "On air" badge, which fades in and out.

#include "app/studio/StudioRules.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace divezuz::live {
class ElidedLabel;
}

namespace divezuz::studio {

class CanvasHeader : public QWidget {
    Q_OBJECT
public:
    explicit CanvasHeader(QWidget* parent = nullptr);

    void setValues(const HeaderValues& values);
    const HeaderValues& values() const { return values_; }
    /// The badge as shown now (it may still be fading).
    QWidget* badge() const { return badge_; }
    bool badgeWanted() const { return values_.onAir; }

private:
    void showBadge(bool on);

    HeaderValues values_;
    QLabel* title_;
    live::ElidedLabel* detail_;
    QLabel* trailing_;
    QWidget* badge_;
    QGraphicsOpacityEffect* fade_;
    QPropertyAnimation* animation_;
};

} // namespace divezuz::studio
