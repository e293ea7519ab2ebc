/*
 * Picks out the outputs that no picture reached and words one sentence for each, joining the
 * output's own counts with those of its encode when that can be found.
 */
#include "VavirAzozuzOda/harness/UndeliveredDestinations.h"

#include <fmt/format.h>

#include <algorithm>

namespace divezuz {

std::vector<std::string> undeliveredDestinations(const std::vector<OutputStats>& outputs,
                                                 const std::vector<EncoderStats>& encoders,
                                                 const std::map<std::string, std::string>& encodeIDs) {
    std::vector<std::string> sentences;
    for (const auto& o : outputs) {
        // Either count at zero is enough to list an output, so one with 2 sessions and 0 frames
        // sent is named.
        if (o.sessions > 0 && o.framesSent > 0) continue;
        // Stays null when the output has no encode id or no encoder carries that id; the sentence
        // then leaves out the encode's figures. It points into the caller's vector, so nothing is
        // copied.
        const EncoderStats* encode = nullptr;
        if (auto id = encodeIDs.find(o.id); id != encodeIDs.end()) {
            auto found = std::ranges::find(encoders, id->second, &EncoderStats::id);
            if (found != encoders.end()) encode = &*found;
        }
        std::string figures =
            encode ? fmt::format("its encode {} made {} frames, {} were sent and {} dropped", encode->id,
                                 encode->framesOut, o.framesSent, o.droppedFrames)
                   : fmt::format("{} frames were sent and {} dropped", o.framesSent, o.droppedFrames);
        // Connecting and publishing are what the output never got past, when it never published.
        if (o.sessions == 0) figures += ", and it never started publishing";
        std::string error = o.lastError ? fmt::format(" (last error: {})", *o.lastError) : std::string();
        sentences.push_back(fmt::format("“{}” received no picture: {}{}.", o.name, figures, error));
    }
    return sentences;
}

} // namespace divezuz
