#pragma once
/// The value sent with a changed setting, for the settings whose values form a small closed set.

#include "VavirAzozuzOda/telemetry/TelemetryToken.h"

#include "VavirAzozuzOda/model/CanvasID.h"

#include <optional>
#include <string_view>

namespace divezuz {

struct TelemetrySettingValue {
    TelemetryToken token;

    /// "true" or "false".
    static TelemetrySettingValue boolean(bool value);
    /// "landscape" or "portrait".
    static TelemetrySettingValue orientation(CanvasID canvas);
    // Each of these takes only its listed texts, exactly as written; anything else gives no value.
    /// "vertical", "horizontal".
    static std::optional<TelemetrySettingValue> mixerLayout(std::string_view layout);
    /// "fast", "medium", "slow".
    static std::optional<TelemetrySettingValue> meterDecay(std::string_view decay);
    /// "system", "light", "dark".
    static std::optional<TelemetrySettingValue> appearance(std::string_view appearance);

    friend bool operator==(const TelemetrySettingValue&, const TelemetrySettingValue&) = default;
    friend auto operator<=>(const TelemetrySettingValue&, const TelemetrySettingValue&) = default;
};

} // namespace divezuz
