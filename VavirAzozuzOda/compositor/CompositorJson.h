#pragma once
/// The JSON forms of a canvas's size and rate and of the compositor's statistics.

#include "VavirAzozuzOda/compositor/CanvasConfig.h"
#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// All three keys are required integers.
std::expected<CanvasConfig, JsonError> decodeCanvasConfig(const Json& value);
Json toJson(const CanvasConfig& config);

/// All nine keys are required; the tables are objects of numbers keyed by canvas name.
std::expected<CompositorStats, JsonError> decodeCompositorStats(const Json& value);
Json toJson(const CompositorStats& stats);

} // namespace divezuz
