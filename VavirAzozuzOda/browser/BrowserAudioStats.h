#pragma once
/// What a browser source's page-audio capture has seen: batches, streams, timing corrections,
/// rejected messages, the page's tap modes and blocked media, and its own cost.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct BrowserAudioStats {
    bool enabled = false;
    int batches = 0;
    std::int64_t inputFrames = 0;
    /// Frames written at 48 kHz, silence for gaps included.
    std::int64_t pushedFrames = 0;
    int streamsSeen = 0;
    int activeStreams = 0;
    std::optional<double> firstBatchHost;
    std::optional<double> lastBatchHost;
    /// The rings' writers' resynchronisations, all slots together.
    int resyncs = 0;
    int segments = 0;
    int reanchors = 0;
    int gapFills = 0;
    int lateBatches = 0;
    /// Batches that came for a time already played, so that their stream's allowance grew.
    int widenings = 0;
    /// The allowance of the stream of the latest batch.
    double allowanceMs = 0;
    int malformed = 0;
    double maxDeviationFrames = 0;
    double mainMsPerSecond = 0;
    double mainMsTotal = 0;
    double queueMsPerSecond = 0;
    double leadMs = 0;
    double jitterMs = 0;
    double maxJitterMs = 0;
    /// The 16 most recent tap modes.
    std::vector<std::string> modes;
    /// Distinct stream rates, in the order first seen.
    std::vector<int> rates;
    int crossOriginMedia = 0;
    /// The 8 most recent.
    std::vector<std::string> crossOriginURLs;
    int speechBlocked = 0;
    /// The 8 most recent script errors and reasons for rejected messages.
    std::vector<std::string> errors;

    friend bool operator==(const BrowserAudioStats&, const BrowserAudioStats&) = default;
};

} // namespace divezuz
