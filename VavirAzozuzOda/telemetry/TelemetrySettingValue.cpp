/*
 * Builds the values reported with a changed setting: booleans and orientation map straight to
 * fixed words, while text settings pass through one shared allow-list check before they become
 * tokens.
 */
#include "VavirAzozuzOda/telemetry/TelemetrySettingValue.h"

#include <algorithm>
#include <initializer_list>

namespace divezuz {

namespace {

// The comparison comes before sanitizing and is case-sensitive, so "Dark" gives no value although
// sanitizing alone would have made it "dark".
std::optional<TelemetrySettingValue> listed(std::string_view text,
                                            std::initializer_list<std::string_view> allowed) {
    if (std::ranges::find(allowed, text) == allowed.end()) return std::nullopt;
    return TelemetrySettingValue{TelemetryToken::sanitizing(text)};
}

} // namespace

TelemetrySettingValue TelemetrySettingValue::boolean(bool value) {
    return {TelemetryToken::sanitizing(value ? "true" : "false")};
}

TelemetrySettingValue TelemetrySettingValue::orientation(CanvasID canvas) {
    // A canvas other than vertical counts as landscape.
    return {TelemetryToken::sanitizing(canvas == CanvasID::vertical ? "portrait" : "landscape")};
}

std::optional<TelemetrySettingValue> TelemetrySettingValue::mixerLayout(std::string_view layout) {
    return listed(layout, {"vertical", "horizontal"});
}

std::optional<TelemetrySettingValue> TelemetrySettingValue::meterDecay(std::string_view decay) {
    return listed(decay, {"fast", "medium", "slow"});
}

std::optional<TelemetrySettingValue> TelemetrySettingValue::appearance(std::string_view appearance) {
    return listed(appearance, {"system", "light", "dark"});
}

} // namespace divezuz
