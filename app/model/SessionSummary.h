#pragma once
/// What the summary sheet shows after a stream or a recording ends.

#include "VavirAzozuzOda/output/OutputStats.h"
#include "platform/foundation/Uuid.h"

#include <filesystem>
#include <vector>

namespace divezuz {

struct SessionSummary {
    Uuid id;
    /// Seconds live, or seconds recorded for a recording alone.
    double duration = 0;
    /// The outputs' final statistics; empty for a recording alone.
    std::vector<OutputStats> outputs;
    std::vector<std::filesystem::path> recordings;
};

} // namespace divezuz
