#pragma once
/// Stops or starts again one destination's output of the running session; nothing without a session
/// (the fake-live state has none). Kept apart from the widgets: the session's headers and Qt's
/// keywords do not mix in one file.

#include "platform/foundation/Uuid.h"

namespace divezuz {
class AppModel;
}

namespace divezuz::live {

void stopOutput(AppModel& model, const Uuid& destination);
void restartOutput(AppModel& model, const Uuid& destination);

} // namespace divezuz::live
