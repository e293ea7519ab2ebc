#pragma once
/// A scripted test run of the live pipeline as a developer writes it: how long to stay live, the
/// destinations, recording, the trusted test certificate, the statistics log and timed impairments.

#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/harness/JSONValue.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "VavirAzozuzOda/recording/RecordingContainer.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "VavirAzozuzOda/session/SessionConfiguration.h"
#include "rtmp/RTMPEndpoint.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// Why a scenario file could not be used; `path` names the offending value (`destinations[1].server`).
struct ScenarioError {
    std::string path;
    std::string detail;
    std::string message() const { return path.empty() ? detail : path + ": " + detail; }
    bool operator==(const ScenarioError&) const = default;
};

struct Scenario {
    struct Dest {
        std::string id;
        std::optional<std::string> name;
        Platform platform = Platform::custom;
        std::string server;
        std::string key; ///< plain in the file; registered with the log's redaction when loaded
        std::optional<CanvasID> canvas;
        std::optional<VideoCodec> codec;
        std::optional<std::int64_t> audioTrack;
        bool operator==(const Dest&) const = default;
    };
    struct Recording {
        std::string folder;
        std::optional<std::vector<std::int64_t>> tracks;
        std::optional<RecordingContainer> container;
        std::optional<double> splitMinutes;
        std::optional<RecordingMode> mode;
        std::optional<VideoCodec> codec;
        bool operator==(const Recording&) const = default;
    };
    struct Impairment {
        double at = 0;
        std::uint16_t port = 0;
        /// Keys in file order, sent as they are.
        std::vector<std::pair<std::string, JSONValue>> cmd;
        bool operator==(const Impairment&) const = default;
    };
    struct Action {
        double at = 0;
        std::string what; ///< "do"
        bool operator==(const Action&) const = default;
    };
    struct Tone {
        double frequency = 0;
        std::optional<double> levelDBFS;
        std::optional<std::vector<std::int64_t>> tracks;
        bool operator==(const Tone&) const = default;
    };

    double duration = 0;
    std::optional<CanvasID> canvas;
    std::optional<double> goLiveAfter;
    std::optional<bool> avSync;
    std::optional<EncodingSettings> settings;
    std::vector<Dest> destinations;
    std::optional<Recording> recording;
    std::optional<std::string> trustCert;
    std::optional<std::string> statsFile;
    std::optional<std::vector<Impairment>> impairments;
    std::optional<double> stallSeconds;
    std::optional<double> reconnectAfterStallSeconds;
    std::optional<bool> quit;
    std::optional<std::string> route;
    std::optional<bool> filterBenchmark;
    std::optional<bool> stress;
    std::optional<std::vector<Action>> actions;
    std::optional<std::vector<Tone>> tones;
    std::optional<double> replaySeconds;
    std::optional<std::vector<AudioFilterSpec>> audioFilters;
    /// A scene collection document, as the studio stores one, that the host shows in place of its own;
    /// the runner leaves it to the host.
    std::optional<std::string> collection;

    /// A scenario is a small hand-written file; anything longer is not one (`/dev/zero` never ends).
    static constexpr std::size_t maxFileBytes = 1 << 20;
    /// The longest run and the longest delay anywhere in one: 30 days.
    static constexpr double maxSeconds = 30 * 24 * 3600.0;
    /// The most destinations a run streams to at once.
    static constexpr std::size_t maxDestinations = 32;
    /// The canvas sizes every encoder takes, on each side: x265 refuses pictures beyond 8192 pixels
    /// and below 16, and a canvas no encoder takes would run and deliver nothing.
    static constexpr int minCanvasSide = 16;
    static constexpr int maxCanvasSide = 8192;

    /// Reads the file (relative paths from the current folder) and decodes it strictly: one bad value
    /// anywhere fails the whole file, and so does a time outside the run or too many destinations. The
    /// stream keys are registered with the log's redaction.
    static std::expected<Scenario, ScenarioError> load(const std::string& path);
    /// The bounds `load` checks beyond the file's form.
    std::expected<void, ScenarioError> checkBounds() const;

    /// The session's destinations; fails at the first server address the endpoint parser refuses.
    std::expected<std::vector<SessionDestination>, RTMPEndpoint::ParseError> sessionDestinations() const;

    bool operator==(const Scenario&) const = default;
};

} // namespace divezuz
