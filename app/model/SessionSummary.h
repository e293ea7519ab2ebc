#pragma once
/// What the summary sheet shows after a stream or a recording ends.

#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/session/EncoderStats.h"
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
    /// The stream's encodes as they stood at the stop: the frames they skipped before encoding never
    /// reached a viewer, whatever the outputs then dropped.
    std::vector<EncoderStats> encoders;
};

/// The encodes among `all` that fed the stream.
std::vector<EncoderStats> streamedEncodes(std::vector<EncoderStats> all);

} // namespace divezuz
