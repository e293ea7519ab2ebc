/*
 * Carries a picker's answer from any thread to the thread this object lives on, then acts on it.
 * picked, cancelled and failedToStart only queue a call, so repick_ and deliveries_ are worked on
 * in the handlers without a lock. repick_ decides where a pick goes: unset, a handler receives it;
 * set by chooseAgain, that source is bound to the new target and reloaded in the engine. An answer
 * of any of the three sorts ends a pending repick.
 */
#include "app/pickers/ScreenPickerController.h"

#include "app/model/AppModel.h"
#include "app/pickers/ScreenPickerBackend.h"
#include "app/pickers/ScreenPickerRules.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/ScreenFilterRegistry.h"
#include "VavirAzozuzOda/sources/ScreenTargetRecall.h"
#include "platform/x11/X11ShareableContent.h"

#include <QDialog>

namespace divezuz::pickers {

ScreenPickerController::ScreenPickerController(QObject* parent) : QObject(parent) {}

ScreenPickerController& ScreenPickerController::shared() {
    // Never deleted: pending answers may still name it while the process ends.
    static auto* instance = new ScreenPickerController;
    return *instance;
}

std::optional<Uuid> ScreenPickerController::repickSource() const {
    if (!repick_) return std::nullopt;
    return repick_->source;
}

QDialog* ScreenPickerController::makePicker(QWidget* parent) {
    return ScreenPickerBackend::forSession().open(*this, parent);
}

void ScreenPickerController::present(QWidget* parent) {
    QDialog* dialog = makePicker(parent);
    if (!dialog) return; // the desktop shows its own, or the failure is on its way
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void ScreenPickerController::chooseAgain(const Uuid& source, AppModel& model, QWidget* parent) {
    // Set before the picker is made, so even a failure reported during present() finds it. The
    // weak pointer lets the model go while the picker is still open.
    repick_ = Repick{source, model.weak_from_this()};
    present(parent);
}

void ScreenPickerController::picked(const ScreenCaptureTarget& target) {
    const SourceKind kind = sourceKind(target.kind);
    QMetaObject::invokeMethod(
        this, [this, target, kind] { handlePicked(target, kind); }, Qt::QueuedConnection);
}

void ScreenPickerController::cancelled() {
    QMetaObject::invokeMethod(
        this, [this] { handleCancelled(); }, Qt::QueuedConnection);
}

void ScreenPickerController::failedToStart(const std::string& description) {
    QMetaObject::invokeMethod(
        this, [this, description] { handleFailed(description); }, Qt::QueuedConnection);
}

void ScreenPickerController::handlePicked(const ScreenCaptureTarget& target, SourceKind kind) {
    deliveries_.push_back(pickedDelivery(kind));
    if (!repick_) {
        // A copy, so the callable outlives its own call even if it replaces the handler.
        OnPicked handler = onPicked_ ? onPicked_ : shared().onPicked_;
        if (handler) handler(target, kind);
        return;
    }
    // Taken out and cleared before the work, so one request consumes one pick and the next pick
    // counts as new.
    Repick repick = std::move(*repick_);
    repick_.reset();
    // Stored first: the engine's capture factory reads it while it makes the source again. A source
    // removed meanwhile is simply not made.
    ScreenFilterRegistry::shared().store(target, repick.source);
    auto model = repick.model.lock();
    if (!model) return;
    // What the next start looks for changes with the pick.
    if (const SourceDescriptor* current = model->collection().source(repick.source)) {
        // Works on a copy: a portal target or a failed read leaves it equal to the current source,
        // and then the model gets no update.
        SourceDescriptor remembered = *current;
        if (!target.portal)
            if (auto content = X11ShareableContent::read()) rememberTarget(remembered, target, *content);
        if (remembered.deviceID != current->deviceID || remembered.bundleID != current->bundleID)
            model->updateSource(remembered, "Choose Again");
    }
    // Needed even when the remembered fields stayed equal, since the stored target may have
    // changed.
    model->engine().reload(repick.source, model->collection());
}

void ScreenPickerController::handleCancelled() {
    deliveries_.emplace_back(cancelledDelivery);
    // Otherwise the next new pick would be bound to the abandoned source.
    repick_.reset();
}

void ScreenPickerController::handleFailed(const std::string& description) {
    deliveries_.emplace_back(failedDelivery);
    repick_.reset();
    OnError handler = onError_ ? onError_ : shared().onError_;
    if (handler) handler(description);
}

} // namespace divezuz::pickers
