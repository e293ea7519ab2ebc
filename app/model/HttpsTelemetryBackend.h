#pragma once
/// Usage statistics sent to the maker's statistics server: events gathered into batches and posted
/// over HTTPS under a random client id that exists only while the user allows statistics.

#include "app/model/TelemetryBackend.h"

#include "platform/dispatch/CancelHandle.h"
#include "platform/dispatch/CancelToken.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>

namespace divezuz {

class MainQueue;
class SerialQueue;
class UserDefaults;

/// Lives on the main queue; posts go out on a thread of its own.
class HttpsTelemetryBackend final : public TelemetryBackend,
                                    public std::enable_shared_from_this<HttpsTelemetryBackend> {
public:
    /// The user-defaults key of the client id.
    static constexpr const char* clientIDKey = "DivezuzUsageStatisticsClientID";

    struct Options {
        /// An https:// address that takes POSTed batches.
        std::string endpoint;
        HttpClient client = HttpClient();
        /// A batch goes when this much time has passed since its first event…
        std::chrono::milliseconds flushInterval = std::chrono::seconds(60);
        /// …or when it holds this many events.
        std::size_t batchSize = 20;
        /// The oldest events give way beyond this.
        std::size_t maxQueued = 200;
    };

    static std::shared_ptr<HttpsTelemetryBackend>
    make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults, Options options);
    /// Stops a post in progress and waits for its thread.
    ~HttpsTelemetryBackend() override;

    void start(bool debug) override;
    void setCollectionEnabled(bool enabled) override;
    /// Granting makes the client id when there is none; denying deletes it and drops every queued event.
    void setConsent(bool analyticsStorage) override;
    void log(const std::string& name, const Parameters& parameters) override;
    /// Sent with every later batch.
    void setUserProperty(const std::optional<std::string>& value, const std::string& name) override;

    /// Sends what is queued now.
    void flush();
    std::size_t queuedCount() const { return queue_.size(); }

private:
    HttpsTelemetryBackend(MainQueue& queue, std::shared_ptr<UserDefaults> defaults, Options options);
    bool sending() const { return started_ && consent_ && collecting_; }
    void dropQueue();

    MainQueue& main_;
    const std::shared_ptr<UserDefaults> defaults_;
    const Options options_;
    std::unique_ptr<SerialQueue> poster_;
    bool started_ = false;
    bool consent_ = false;
    bool collecting_ = false;
    std::deque<Json> queue_;
    Json userProperties_ = Json::object();
    CancelHandle flushTimer_;
    /// Raised when consent goes, so a post under way never completes after it.
    CancelToken posting_;
};

} // namespace divezuz
