/*
 * Connects a callback to the model's change signal and skips change sets that share no bit with
 * the wanted ones.
 */
#include "app/window/ModelChanges.h"

#include "app/qt/QtAppModel.h"

namespace divezuz::window {

void onModelChange(qt::QtAppModel& model, QObject* receiver, ChangeSet which, std::function<void()> refresh) {
    // With receiver as context object, the connection ends when the receiver is destroyed, so a
    // callback capturing it is not run afterwards.
    QObject::connect(&model, &qt::QtAppModel::changed, receiver,
                     [which, refresh = std::move(refresh)](unsigned bits) {
                         if ((bits & which.bits) != 0) {
                             refresh();
                         }
                     });
}

} // namespace divezuz::window
