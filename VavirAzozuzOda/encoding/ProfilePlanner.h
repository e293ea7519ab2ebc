#pragma once
/// Decides which destinations share one encode, within every destination's
/// platform limits.

#include "VavirAzozuzOda/encoding/DestinationRequest.h"
#include "VavirAzozuzOda/encoding/EncodingPlan.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"

#include <vector>

namespace divezuz::ProfilePlanner {

/// Pure: no state, no failure. An empty request list gives an empty plan.
EncodingPlan plan(const std::vector<DestinationRequest>& requests, const EncodingSettings& settings);

} // namespace divezuz::ProfilePlanner
