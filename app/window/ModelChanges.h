#pragma once
/// Runs a view's refresh only for the kinds of model change it shows: meters and statistics arrive
/// many times a second and most views have nothing to redo for them.

#include "app/model/ModelChange.h"

#include <QObject>

#include <functional>

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

/// `refresh` runs on `receiver`'s thread after each change set that holds one of `which`.
void onModelChange(qt::QtAppModel& model, QObject* receiver, ChangeSet which, std::function<void()> refresh);

/// Everything but the periodic meters and statistics.
constexpr ChangeSet documentAndStateChanges = ChangeSet(ModelChange::collection) | ModelChange::destinations |
                                              ModelChange::settings | ModelChange::selection |
                                              ModelChange::undoLabels | ModelChange::documents |
                                              ModelChange::session | ModelChange::alert | ModelChange::view;

} // namespace divezuz::window
