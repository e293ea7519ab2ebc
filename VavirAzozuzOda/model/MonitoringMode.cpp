/*
 * One table ties each mode to its stored text and its display name, and the conversions in both
 * directions read from it.
 */
#include "VavirAzozuzOda/model/MonitoringMode.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
// The second column is what `monitoringModeFromString` matches, so changing it makes text written
// earlier unreadable.
constexpr EnumRow<MonitoringMode> rows[] = {
    {MonitoringMode::off, "off", "Monitor Off"},
    {MonitoringMode::monitorOnly, "monitorOnly", "Monitor Only (mute output)"},
    {MonitoringMode::monitorAndOutput, "monitorAndOutput", "Monitor and Output"},
};
} // namespace

std::string_view toString(MonitoringMode mode) {
    return enumRow(rows, mode).raw;
}
std::optional<MonitoringMode> monitoringModeFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}
std::string_view displayName(MonitoringMode mode) {
    return enumRow(rows, mode).displayName;
}

} // namespace divezuz
