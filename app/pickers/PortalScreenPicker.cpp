#include "app/pickers/PortalScreenPicker.h"

#include "app/pickers/ScreenPickerController.h"

#include "platform/screencast/ScreenCastSession.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <fmt/format.h>

namespace divezuz::pickers {

namespace {

// gcc 12 takes the shared pointer inside the portal's answer for uninitialised wherever the answer is
// read in a lambda that Qt inlines; it is read only where it holds a value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

/// One choice waiting for the desktop, owned by the controller it answers: when either goes (the
/// sidebar closes, the studio quits) the request goes too, and the desktop closes its dialog. The
/// portal's answer arrives on its own thread and is carried here before it touches the controller.
class PendingChoice final : public QObject {
public:
    PendingChoice(ScreenPickerController& controller, ScreenCastOptions options) : QObject(&controller) {
        // The request's end guarantees no answer after it, so `this` outlives every call below.
        request_ = pickScreenContent(std::move(options), [this](ScreenCastAnswer answer) {
            std::shared_ptr<ScreenCastSession> session = answer ? *answer : nullptr;
            std::optional<ScreenCastError> error;
            if (!answer) error = answer.error();
            QMetaObject::invokeMethod(
                this, [this, session, error] { deliver(session, error); }, Qt::QueuedConnection);
        });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { request_.reset(); });
    }
    ~PendingChoice() override { request_.reset(); }

private:
    void deliver(const std::shared_ptr<ScreenCastSession>& session,
                 const std::optional<ScreenCastError>& error) {
        auto* controller = static_cast<ScreenPickerController*>(parent());
        if (session) {
            controller->picked(sharedTarget(session));
        } else if (error && error->kind == ScreenCastError::Kind::cancelled) {
            controller->cancelled();
        } else {
            controller->failedToStart(error ? error->message() : ScreenCastError{}.message());
        }
        deleteLater();
    }

    std::unique_ptr<ScreenCastRequest> request_;
};

#pragma GCC diagnostic pop

} // namespace

PortalScreenPicker::PortalScreenPicker(std::optional<std::string> busAddress)
    : busAddress_(std::move(busAddress)) {}

std::string PortalScreenPicker::parentWindowOf(QWidget* window) {
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    return fmt::format("x11:{:x}", static_cast<unsigned long long>(window->window()->winId()));
}

QDialog* PortalScreenPicker::open(ScreenPickerController& controller, QWidget* parent) {
    // A second click while the desktop's dialog is up asks again: the old question is withdrawn.
    for (auto* pending : controller.findChildren<PendingChoice*>(QString(), Qt::FindDirectChildrenOnly))
        delete pending;
    ScreenCastOptions options;
    options.busAddress = busAddress_;
    options.parentWindow = parentWindowOf(parent);
    new PendingChoice(controller, std::move(options));
    return nullptr;
}

ScreenCaptureTarget sharedTarget(std::shared_ptr<ScreenCastSession> session) {
    const auto kind = session->stream().type == ScreenCastSession::SourceType::window
                          ? ScreenCaptureTarget::Kind::window
                          : ScreenCaptureTarget::Kind::display;
    return ScreenCaptureTarget::shared(kind, std::move(session));
}

} // namespace divezuz::pickers
