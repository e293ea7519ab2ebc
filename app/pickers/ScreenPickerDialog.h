#pragma once
/// The window in which the user chooses what a display, window or application source captures:
/// the X server's monitors, windows and applications, one list each, one choice across them.

#include "app/pickers/PickerSheet.h"

#include "platform/screencast/ScreenCaptureTarget.h"
#include "platform/x11/X11ShareableContent.h"

#include <optional>

class QAbstractButton;

namespace divezuz::pickers {

class ScreenPickerDialog : public PickerSheet {
    Q_OBJECT
public:
    ScreenPickerDialog(X11ShareableContent content, QWidget* parent = nullptr);

    /// What is chosen now; none before a choice.
    std::optional<ScreenCaptureTarget> target() const;

    QListWidget* list(ScreenCaptureTarget::Kind kind) const;
    QAbstractButton* captureButton() const { return capture_; }

private:
    void chosen(QListWidget* list);

    X11ShareableContent content_;
    QListWidget* displays_ = nullptr;
    QListWidget* windows_ = nullptr;
    QListWidget* applications_ = nullptr;
    QAbstractButton* capture_ = nullptr;
};

} // namespace divezuz::pickers
