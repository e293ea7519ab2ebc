#include "app/menubar/MenuBarTexts.h"

#include "app/model/GoLiveChecklist.h"

#include <fmt/format.h>

namespace divezuz::menubar {

std::string destinationRate(double kbps) {
    return fmt::format("{:.1f} Mb/s", kbps / 1000);
}

std::string destinationIdleText(bool haveKey, bool keysWaiting, bool keysLocked) {
    if (haveKey) return "ready";
    if (keysWaiting) return std::string(waitingForKeyringText);
    if (keysLocked) return "the keyring is locked";
    return "ready";
}

std::string cpuText(double percent) {
    return fmt::format("CPU {:.0f}%", percent);
}

std::string uploadText(const std::map<std::string, OutputStats>& stats) {
    double kbps = 0;
    for (const auto& [id, record] : stats)
        kbps += record.bitrateKbps;
    return fmt::format("Up {:.1f} Mb/s", kbps / 1000);
}

std::optional<std::string> thermalText(ThermalLevel level) {
    if (level == ThermalLevel::nominal) return std::nullopt;
    return std::string(label(level));
}

bool goLiveEnabled(const ForcedUpdate::Status& status) {
    return status.kind == ForcedUpdate::Status::Kind::ok;
}

} // namespace divezuz::menubar
