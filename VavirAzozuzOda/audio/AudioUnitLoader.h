#pragma once
/// Turns load requests into hosted units ready to render, away from the audio thread and without
/// blocking the caller; reports all units at once, or the first error.

#include "VavirAzozuzOda/audio/AudioUnitHostError.h"
#include "VavirAzozuzOda/audio/HostedAudioUnit.h"

#include "platform/foundation/Bytes.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace divezuz {

/// Four-character codes, first character in the most significant byte.
constexpr std::uint32_t fourCC(std::string_view code) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct AudioComponentDescription {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    friend bool operator==(const AudioComponentDescription&, const AudioComponentDescription&) = default;
};

namespace AudioUnitLoader {

/// The built-in voice isolation effect.
inline constexpr AudioComponentDescription kVoiceIsolation{fourCC("aufx"), fourCC("vois"), fourCC("appl")};

struct Request {
    AudioComponentDescription description;
    bool outOfProcess = false;
    /// Channel counts to try, in order.
    std::vector<int> channelPreference{2, 1};
    double sampleRate = 48'000;
    int maxFrames = 1024;
    std::optional<Bytes> state;
    /// Called once on the new effect before it is prepared to render.
    std::function<void(HostedUnitBackend&)> prepare;
};

using Result = std::expected<std::vector<std::shared_ptr<HostedAudioUnit>>, AudioUnitHostError>;

/// Returns at once; `completion` runs exactly once, on a worker thread, never the caller's.
void load(std::vector<Request> requests, std::function<void(Result)> completion);
/// The same work on the calling thread.
Result loadNow(const std::vector<Request>& requests);

} // namespace AudioUnitLoader
} // namespace divezuz
