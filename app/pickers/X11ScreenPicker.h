#pragma once
/// The studio's own picker for X11 sessions: the X server's monitors, windows and applications in a
/// dialog, the studio's own windows left out.

#include "app/pickers/ScreenPickerBackend.h"

namespace divezuz::pickers {

class X11ScreenPicker final : public ScreenPickerBackend {
public:
    QDialog* open(ScreenPickerController& controller, QWidget* parent) override;
};

} // namespace divezuz::pickers
