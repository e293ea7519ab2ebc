#pragma once
/// Between the screen picker and the studio: presents the picker, carries each answer to the main
/// thread, and either hands a new pick to its owner (the sidebar adds a source) or binds it to the
/// source whose content is being chosen again. Each presentation answers only the controller that
/// presented it, once.

#include "VavirAzozuzOda/model/SourceKind.h"
#include "platform/foundation/Uuid.h"
#include "platform/screencast/ScreenCaptureTarget.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace divezuz {
class AppModel;
}

namespace divezuz::pickers {

class ScreenPickerController : public QObject {
    Q_OBJECT
public:
    using OnPicked = std::function<void(const ScreenCaptureTarget& target, SourceKind kind)>;
    using OnError = std::function<void(const std::string& description)>;

    /// On the main thread.
    explicit ScreenPickerController(QObject* parent = nullptr);

    /// The one used for choosing again; it has no handlers of its own. Made on first use, on the main
    /// thread, and kept until the process ends.
    static ScreenPickerController& shared();

    /// What a new pick does while nothing is being chosen again; empty falls back to the shared
    /// instance's, and then to nothing.
    void setOnPicked(OnPicked handler) { onPicked_ = std::move(handler); }
    /// What a picker that cannot start reports; the same fallback.
    void setOnError(OnError handler) { onError_ = std::move(handler); }

    /// The picker, answering this controller, ready to open; none when the desktop shows its own (a
    /// Wayland session) or it cannot start (the failure is on its way to `onError`).
    QDialog* makePicker(QWidget* parent);
    /// Makes the picker and opens it over `parent`.
    void present(QWidget* parent);
    /// Presents the picker to bind `source` of `model` to new content. No edit: its name, kind,
    /// layers and undo history stay; only what it captures changes.
    void chooseAgain(const Uuid& source, AppModel& model, QWidget* parent);

    // The picker's answers; any thread. Each is handled later on the main thread.
    void picked(const ScreenCaptureTarget& target);
    void cancelled();
    void failedToStart(const std::string& description);

    /// One entry per answer handled, in order: "picked:<kind>", "cancelled", "failed".
    const std::vector<std::string>& deliveries() const { return deliveries_; }
    /// The source being chosen again, if any.
    std::optional<Uuid> repickSource() const;

private:
    struct Repick {
        Uuid source;
        std::weak_ptr<AppModel> model;
    };
    void handlePicked(const ScreenCaptureTarget& target, SourceKind kind);
    void handleCancelled();
    void handleFailed(const std::string& description);

    OnPicked onPicked_;
    OnError onError_;
    std::optional<Repick> repick_;
    std::vector<std::string> deliveries_;
};

} // namespace divezuz::pickers
