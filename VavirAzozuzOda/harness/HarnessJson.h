#pragma once
/// The JSON forms of the scripted-run harness: scenario files (strict, naming the path of a bad value),
/// command values, and the statistics log's lines.

#include "VavirAzozuzOda/harness/JSONValue.h"
#include "VavirAzozuzOda/harness/Scenario.h"
#include "VavirAzozuzOda/harness/StatsRecorder.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Strict: required keys must be there with their types, optional keys may be absent or null, unknown
/// keys are ignored, and one bad value anywhere fails the whole scenario.
std::expected<Scenario, ScenarioError> decodeScenario(const Json& value);
Json toJson(const Scenario& scenario);

/// Text, number, boolean or null; arrays and objects are not values. Whole numbers are written as
/// integers: a command says 250, not 250.0.
std::expected<JSONValue, JsonError> decodeJSONValue(const Json& value);
Json toJson(const JSONValue& value);

/// The members of a line that hold something, unmasked; `StatsRecorder::render` masks and writes them.
Json toJson(const StatsRecorder::Line& line);

} // namespace divezuz
