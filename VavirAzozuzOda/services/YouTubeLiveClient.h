#pragma once
/// The YouTube live streaming API: broadcasts and ingest streams created, bound and listed, a ready-to-stream
/// broadcast prepared in one call, and the channel's title. Every request is counted in the quota meter.

#include "VavirAzozuzOda/services/GoogleServices.h"
#include "VavirAzozuzOda/services/HTTPClient.h"
#include "VavirAzozuzOda/services/QuotaMeter.h"
#include "VavirAzozuzOda/services/TokenSource.h"
#include "VavirAzozuzOda/services/YouTubeError.h"
#include "VavirAzozuzOda/services/YouTubeResources.h"

#include "platform/foundation/JsonFwd.h"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// Immutable; calls may run on several threads at once, each blocking its caller. A 401 is answered by one
/// forced token refresh and one repeat; every request sent is recorded in the meter, never held back by it.
class YouTubeLiveClient {
public:
    YouTubeLiveClient(TokenSource tokens, HTTPClient http, std::shared_ptr<QuotaMeter> quota,
                      GoogleServices services = {});

    std::expected<LiveBroadcast, YouTubeError>
    createBroadcast(const std::string& title, BroadcastPrivacy privacy, BroadcastLatency latency,
                    bool enableAutoStart, bool enableAutoStop, Date scheduledStart) const;
    std::expected<LiveStream, YouTubeError> createStream(const std::string& title) const;
    std::expected<LiveBroadcast, YouTubeError> bind(const std::string& broadcastID,
                                                    const std::string& streamID) const;
    std::expected<LiveBroadcast, YouTubeError> transition(const std::string& broadcastID,
                                                          BroadcastTransition to) const;
    /// The first page only.
    std::expected<std::vector<LiveBroadcast>, YouTubeError> listMyBroadcasts(BroadcastListStatus status,
                                                                             int maxResults) const;
    std::expected<LiveStream, YouTubeError> stream(const std::string& id) const;
    std::expected<LiveBroadcast, YouTubeError> updateTitle(const LiveBroadcast& broadcast,
                                                           const std::string& title) const;
    /// Stream "<title> (Divezuz)", broadcast "<title>" starting now with auto start and stop, bound together.
    /// A failing step leaves what the earlier ones created on the service.
    std::expected<PreparedBroadcast, YouTubeError>
    prepareBroadcast(const std::string& title, BroadcastPrivacy privacy, BroadcastLatency latency) const;
    std::expected<std::string, YouTubeError> myChannelTitle() const;

    const std::shared_ptr<QuotaMeter>& quota() const { return quota_; }
    /// The same client whose requests end when `cancel` is raised.
    YouTubeLiveClient withCancel(const CancelToken& cancel) const {
        YouTubeLiveClient copy = *this;
        copy.http_.cancel = cancel;
        return copy;
    }

    /// The 2xx body of one call: recorded under `apiMethod`, 401 refreshed and repeated once.
    std::expected<std::string, YouTubeError> request(const std::string& apiMethod, const std::string& method,
                                                     const std::string& path,
                                                     const std::map<std::string, std::string>& query,
                                                     const std::optional<Json>& body) const;

private:
    TokenSource tokens_;
    HTTPClient http_;
    std::shared_ptr<QuotaMeter> quota_;
    GoogleServices services_;
};

} // namespace divezuz
