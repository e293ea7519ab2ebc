#pragma once
/// Every kit view in one window, for screenshots and pixel checks.

#include <QWidget>

namespace divezuz::kit {
class PrimaryButton;
class Surface;
} // namespace divezuz::kit

namespace divezuz::apptest {

class KitGalleryWindow : public QWidget {
public:
    KitGalleryWindow();

    kit::PrimaryButton* primary = nullptr;
    kit::PrimaryButton* pressedPrimary = nullptr;
    kit::PrimaryButton* disabledPrimary = nullptr;
    kit::Surface* card = nullptr;
};

} // namespace divezuz::apptest
