#pragma once
/// What a stream session is asked to do: its destinations, encoding settings, optional recording, canvas
/// and the tuning every output of the session gets.
#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/encoding/DestinationRequest.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/TrackMask.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "VavirAzozuzOda/output/RTMPOutputConfig.h"
#include "VavirAzozuzOda/recording/RecordedAudioTrack.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "platform/foundation/Bytes.h"
#include "rtmp/RTMPEndpoint.h"
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct SessionDestination {
    /// Without a canvas the destination takes its platform's canvas.
    SessionDestination(std::string id, std::string name, Platform platform, RTMPEndpoint endpoint,
                       std::optional<CanvasID> canvas, VideoCodec codec,
                       std::optional<int> maxKbps = std::nullopt, int audioTrack = 1,
                       std::optional<int> audioKbps = std::nullopt);

    std::string id; ///< also the id of its output and its key in the plan's assignments
    std::string name;
    Platform platform;
    RTMPEndpoint endpoint;
    CanvasID canvas;
    VideoCodec codec;
    std::optional<int> maxKbps;
    int audioTrack; ///< 1-based mix track
    std::optional<int> audioKbps;

    /// The planner's input: the platform's limits, a codec the platform takes, a track in 1…6.
    DestinationRequest request() const;
};

struct RecordingConfig {
    std::filesystem::path folder;
    std::string baseName; ///< already expanded from the file-name template
    RecordingSettings settings;
};

/// What the session asks of its recorder factory.
struct RecorderSpec {
    std::filesystem::path folder;
    std::string baseName;
    RecordingContainer container = RecordingContainer::mp4;
    TrackID videoTrack;
    std::vector<RecordedAudioTrack> audioTracks; ///< in file track order
    SplitPolicy split;
};

struct ReplayConfig {
    double seconds = 0;
    TrackMask tracks;
};

/// The per-output tuning a session copies into every output it creates.
struct SessionOptions {
    std::optional<Bytes> trustedTestCertificateDER;
    std::optional<Bytes> trustedLoopbackCertificateDER;
    SendQueue::Limits limits = defaultSendQueueLimits;
    BackoffPolicy backoff = defaultBackoffPolicy;
    double stallSeconds = 3;
    double reconnectAfterStallSeconds = 10;
};

/// A whole session in one value, as the scenario runner describes it.
struct SessionConfig {
    SessionConfig(std::vector<SessionDestination> destinations, EncodingSettings settings,
                  std::optional<RecordingConfig> recording = std::nullopt)
        : destinations(std::move(destinations)), settings(std::move(settings)),
          recording(std::move(recording)) {}

    std::vector<SessionDestination> destinations;
    EncodingSettings settings;
    std::optional<RecordingConfig> recording;
    CanvasID canvas = CanvasID::landscape;
    /// Start one local video encode even with nothing to stream or record.
    bool encodeWithoutOutputs = false;
    /// The tuning of every output.
    SessionOptions options;

    /// The output tuning the session runs with: `options` without a loopback certificate, which only the
    /// application model's sessions trust.
    SessionOptions outputOptions() const;
};

} // namespace divezuz
