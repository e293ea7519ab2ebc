/*
 * Makes the X11 picker dialog and ties its closing to the controller. Two things can stop it, a Qt
 * platform other than X11 or a failed read of the server; both report failedToStart and return
 * null.
 */
#include "app/pickers/X11ScreenPicker.h"

#include "app/pickers/ScreenPickerController.h"
#include "app/pickers/ScreenPickerDialog.h"
#include "app/pickers/ScreenPickerRules.h"

#include "platform/x11/X11ShareableContent.h"

#include <QGuiApplication>
#include <QPointer>

#include <unistd.h>

namespace divezuz::pickers {

QDialog* X11ScreenPicker::open(ScreenPickerController& controller, QWidget* parent) {
    if (auto why = pickerUnavailable(QGuiApplication::platformName().toStdString())) {
        controller.failedToStart(*why + ". " + std::string(x11CaptureAdvice));
        return nullptr;
    }
    // Qt and the picker read the same $DISPLAY; the studio's own windows are never offered.
    auto content = X11ShareableContent::read({}, static_cast<int>(::getpid()));
    if (!content) {
        controller.failedToStart(content.error().message() + ". " + std::string(x11CaptureAdvice));
        return nullptr;
    }
    auto* dialog = new ScreenPickerDialog(std::move(*content), parent);
    // Guards the lambda against a dialog already deleted when it runs; that counts as cancelled.
    QPointer<ScreenPickerDialog> answering(dialog);
    // With the controller as context, the connection ends when the controller is destroyed. Any
    // result but Accepted with a row selected is reported as cancelled.
    QObject::connect(dialog, &QDialog::finished, &controller, [&controller, answering](int result) {
        std::optional<ScreenCaptureTarget> target;
        if (answering && result == QDialog::Accepted) target = answering->target();
        target ? controller.picked(*target) : controller.cancelled();
    });
    return dialog;
}

} // namespace divezuz::pickers
