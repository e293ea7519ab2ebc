/*
 * Registers one observer on the shared model and passes each non-empty change set on as Qt
 * signals. The general signal with the raw bits goes out first, then the specific ones in the
 * order of the table. The observer is added on construction and removed on destruction.
 */
#include "app/qt/QtAppModel.h"

#include <QPointer>

namespace divezuz::qt {

QtAppModel::QtAppModel(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    // The callback holds a guarded pointer instead of this, so a call that comes after the object
    // is gone does nothing.
    QPointer<QtAppModel> self(this);
    observer_ = model_->addObserver([self](ChangeSet changes) {
        if (self) {
            self->deliver(changes);
        }
    });
}

QtAppModel::~QtAppModel() {
    model_->removeObserver(observer_);
}

void QtAppModel::deliver(ChangeSet changes) {
    if (changes.empty()) {
        return;
    }
    emit changed(changes.bits);
    const std::pair<ModelChange, void (QtAppModel::*)()> table[] = {
        {ModelChange::collection, &QtAppModel::collectionChanged},
        {ModelChange::destinations, &QtAppModel::destinationsChanged},
        {ModelChange::settings, &QtAppModel::settingsChanged},
        {ModelChange::selection, &QtAppModel::selectionChanged},
        {ModelChange::undoLabels, &QtAppModel::undoLabelsChanged},
        {ModelChange::documents, &QtAppModel::documentsChanged},
        {ModelChange::session, &QtAppModel::sessionChanged},
        {ModelChange::stats, &QtAppModel::statsChanged},
        {ModelChange::meters, &QtAppModel::metersChanged},
        {ModelChange::alert, &QtAppModel::alertChanged},
        {ModelChange::view, &QtAppModel::viewChanged},
    };
    // A set with both selection and view emits changed, selectionChanged and viewChanged, in that
    // order.
    for (const auto& [change, signal] : table) {
        if (changes.contains(change)) {
            emit(this->*signal)();
        }
    }
}

} // namespace divezuz::qt
