#pragma once
/// Where the audio filters sheet gets the level meter for its header: the mixer registers its meter
/// here, so the sheet shows the same meter the strips do without depending on the mixer.

#include "platform/foundation/Uuid.h"

#include <functional>

class QWidget;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::filters {

using LevelMeterFactory = std::function<QWidget*(qt::QtAppModel& model, const Uuid& source)>;

/// Main thread; none takes the meter away.
void setLevelMeterFactory(LevelMeterFactory factory);
/// A new meter of `source`, or null while no meter is registered.
QWidget* levelMeter(qt::QtAppModel& model, const Uuid& source);

} // namespace divezuz::filters
