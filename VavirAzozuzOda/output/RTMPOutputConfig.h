#pragma once
/// What one streaming destination's output publishes, where to, and how it queues, retries and watches.
#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"
#include "VavirAzozuzOda/encoding/EncodingProfile.h"
#include "VavirAzozuzOda/output/BackoffPolicy.h"
#include "VavirAzozuzOda/output/SendQueue.h"
#include "platform/foundation/Bytes.h"
#include "rtmp/RTMPEndpoint.h"
#include <optional>
#include <string>

namespace divezuz {

/// The send-queue limits and reconnect schedule every output starts with.
inline const SendQueue::Limits defaultSendQueueLimits{1.5, 4'000'000};
inline const BackoffPolicy defaultBackoffPolicy{{0.5, 1, 2, 4, 8, 15, 30}, 0.2, 60};

struct RTMPOutputConfig {
    RTMPOutputConfig(std::string id, std::string name, std::string platform, RTMPEndpoint endpoint,
                     EncodingProfile video, AudioTrackProfile audio)
        : id(std::move(id)), name(std::move(name)), platform(std::move(platform)),
          endpoint(std::move(endpoint)), video(std::move(video)), audio(std::move(audio)) {}

    std::string id; ///< the destination id: the output's sink id and queue label suffix
    std::string name;
    std::string platform;
    RTMPEndpoint endpoint;
    EncodingProfile video; ///< its id selects the video track
    AudioTrackProfile audio;
    SendQueue::Limits limits = defaultSendQueueLimits;
    BackoffPolicy backoff = defaultBackoffPolicy;
    double stallSeconds = 3;
    double reconnectAfterStallSeconds = 10;
    bool retryAuthFailures = false;
    std::optional<int> limitKbps; ///< only reported
    /// Skip the first group of pictures of the first connection (a freshly started encode's warm-up).
    bool skipWarmUpGOP = false;
    /// Carried to the publisher for test servers; trust itself comes only from the loopback one.
    std::optional<Bytes> trustedTestCertificateDER;
    std::optional<Bytes> trustedLoopbackCertificateDER;
    std::string encoderName = "Divezuz";
};

} // namespace divezuz
