#pragma once
/// The menu-bar panel's numbers and enabling, as plain functions.

#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/updates/ForcedUpdate.h"
#include "app/model/ModelServices.h"

#include <map>
#include <optional>
#include <string>

namespace divezuz::menubar {

/// "2.5 Mb/s" for one destination.
std::string destinationRate(double kbps);
/// "CPU 37%".
std::string cpuText(double percent);
/// "Up 3.1 Mb/s" over every statistics record the model holds, shown or not.
std::string uploadText(const std::map<std::string, OutputStats>& stats);
/// The thermal label, none while nominal.
std::optional<std::string> thermalText(ThermalLevel level);
/// What a destination's line says before it streams: "ready", or while the keyring's unlock prompt is up
/// and the key has not come, what it waits for; once the keyring stayed locked, that it is locked.
std::string destinationIdleText(bool haveKey, bool keysWaiting, bool keysLocked);
/// Go Live waits while an update is required or deferred.
bool goLiveEnabled(const ForcedUpdate::Status& status);

} // namespace divezuz::menubar
