#pragma once
/// The JSON forms of an output's state and statistics, as the statistics log and tests read them.

#include "VavirAzozuzOda/output/OutputState.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// {"reconnecting": {"attempt": 2, "inSeconds": 0.9}}: exactly one member names the case and holds its
/// values; other members are ignored.
std::expected<OutputState, JsonError> decodeOutputState(const Json& value);
Json toJson(const OutputState& state);

/// Strict: every member except the three optional ones must be present.
std::expected<OutputStats, JsonError> decodeOutputStats(const Json& value);
Json toJson(const OutputStats& stats);

} // namespace divezuz
