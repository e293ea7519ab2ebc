#pragma once
/// The destinations of a run that received no picture, each said in one sentence with its figures, for
/// the statistics log and the run's verdict.

#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/session/EncoderStats.h"

#include <map>
#include <string>
#include <vector>

namespace divezuz {

/// `encodeIDs` maps a destination id to the id of the video encode it was given; `encoders` are the
/// encodes' figures. "“Kick” received no picture: its encode E2 made 35 frames, 0 were sent and 35
/// dropped (last error: …)." One sentence per output that sent no video frame, in the order given.
std::vector<std::string> undeliveredDestinations(const std::vector<OutputStats>& outputs,
                                                 const std::vector<EncoderStats>& encoders,
                                                 const std::map<std::string, std::string>& encodeIDs);

} // namespace divezuz
