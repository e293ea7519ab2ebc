#pragma once
/// One of a page-audio capture's rings: a PCM source of 2 s that one stream at a time writes into.

#include "VavirAzozuzOda/audio/PCMRingSource.h"

#include <memory>
#include <optional>
#include <string>

namespace divezuz {

struct BrowserAudioSlot {
    std::unique_ptr<PCMRingSource> pcm = std::make_unique<PCMRingSource>(Uuid::random(), 2.0);
    /// The stream writing into it.
    std::optional<std::string> owner;
    /// Host seconds of the last batch written; 0 for a new slot.
    double lastUsed = 0;
};

} // namespace divezuz
