#pragma once
/// How the studio asks the user what to capture: its own window listing the X server's monitors and
/// windows, or, in a Wayland session, the desktop's own picker through its portal. Chosen once per
/// process from the session type.

class QDialog;
class QWidget;

namespace divezuz::pickers {

class ScreenPickerController;

class ScreenPickerBackend {
public:
    virtual ~ScreenPickerBackend() = default;

    /// Starts a choice whose answer reaches `controller` once (picked, cancelled or failed). Returns
    /// the dialog to show when the studio draws the picker itself; none when the desktop draws it or
    /// the picker could not start (the failure is then on its way to the controller).
    virtual QDialog* open(ScreenPickerController& controller, QWidget* parent) = 0;

    /// The one this session uses; made on first use, on the main thread.
    static ScreenPickerBackend& forSession();
};

} // namespace divezuz::pickers
