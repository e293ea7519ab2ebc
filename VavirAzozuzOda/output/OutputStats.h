#pragma once
/// A snapshot of one destination output's statistics.

#include "VavirAzozuzOda/output/Health.h"
#include "VavirAzozuzOda/output/OutputState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace divezuz {

struct OutputStats {
    OutputStats() = default;
    OutputStats(std::string id, std::string name, std::string platform)
        : id(std::move(id)), name(std::move(name)), platform(std::move(platform)) {}

    std::string id; ///< the destination id
    std::string name;
    std::string platform;
    OutputState state = OutputState::idle();
    double bitrateKbps = 0;    ///< sent during the last second
    double bitrate10sKbps = 0; ///< averaged over the last 10 seconds
    double bitrate60sKbps = 0; ///< averaged over up to the last 60 one-second bins
    std::optional<int> limitKbps;
    /// Decode time of the first key frame sent on this connection: the zero of its timestamps.
    std::optional<double> epochSeconds;
    double fps = 0;
    int framesSent = 0;
    int droppedFrames = 0;
    /// Frames the connection passed over on purpose because no stream can start with them: those before
    /// its first key frame and the encoder's warm-up group. With the sent and the dropped they add up to
    /// the frames its encode handed it once the output has stopped.
    int skippedBeforeKeyFrame = 0;
    /// Frames its encode handed the output; while it runs, those still queued or on their way are in no
    /// other count yet.
    int framesHanded = 0;
    double droppedPercent = 0;
    int droppedAudio = 0;
    double queueMs = 0;
    int inFlightBytes = 0;
    double rttMs = 0;
    double sendLatencyP50Ms = 0;
    double sendLatencyP95Ms = 0;
    int reconnects = 0;
    double uptimeSeconds = 0;
    std::int64_t bytesSent = 0;
    /// The latest failure since publishing last started, secrets already masked.
    std::optional<std::string> lastError;
    int sessions = 0;
    /// Seconds of the stream that the connection had written but the network had not yet taken when the
    /// output stopped; a link slower than the stream holds them back, and they never reach the server.
    std::optional<double> unsentAtStopSeconds;
    /// From this much unsent at the stop on, the show lost its end: a link as fast as the stream holds
    /// far less in the network, and the close's brief wait delivers less than this of it.
    static constexpr double lostAtStopSeconds = 1;

    /// How long a connection may publish without having sent any media before it counts as waiting.
    static constexpr double waitingForVideoSeconds = 3;
    /// Connected, but nothing sent yet: media goes out from the first video key frame, and none has
    /// come for a while.
    bool isWaitingForVideo() const;
    Health health() const;

    bool operator==(const OutputStats&) const = default;
};

} // namespace divezuz
