#pragma once
/// Whether a source is heard on the monitor output, and whether it still feeds its tracks.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class MonitoringMode { off, monitorOnly, monitorAndOutput };

inline constexpr std::array<MonitoringMode, 3> allMonitoringModes = {
    MonitoringMode::off, MonitoringMode::monitorOnly, MonitoringMode::monitorAndOutput};

std::string_view toString(MonitoringMode mode);
std::optional<MonitoringMode> monitoringModeFromString(std::string_view text);
inline std::optional<MonitoringMode> fromString(std::string_view text, MonitoringMode*) {
    return monitoringModeFromString(text);
}
std::string_view displayName(MonitoringMode mode);

} // namespace divezuz
