#pragma once
/// How a companion-phone source is doing, in one line under its layer: plain functions over the
/// source's statistics, and their reading from the model's engine.

#include "VavirAzozuzOda/companion/ZadudaSource.h"
#include "platform/foundation/Uuid.h"

#include <optional>
#include <string>

namespace divezuz {
class AppModel;
}

namespace divezuz::companion {

/// "Not connected", "Connecting…", "Reconnecting in 3 s (try 4)", "Connected, waiting for video…",
/// or the picture's size and codec with the link ("1920×1080 AVC · wifi").
std::string zadudaStatusText(const std::optional<ZadudaSource::Stats>& stats);
/// Every state but a connection is a warning, no statistics included.
bool zadudaStatusWarns(const std::optional<ZadudaSource::Stats>& stats);

struct ZadudaStatus {
    std::string text;
    bool warn = true;
    friend bool operator==(const ZadudaStatus&, const ZadudaStatus&) = default;
};

/// The statistics of the engine's source with that id, when it is a companion phone.
std::optional<ZadudaSource::Stats> zadudaStats(AppModel& model, const Uuid& source);
ZadudaStatus zadudaStatus(AppModel& model, const Uuid& source);

} // namespace divezuz::companion
