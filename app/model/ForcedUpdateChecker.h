#pragma once
/// Keeps the model's forced-update requirement current: fetches the maker's release document at launch,
/// when the application becomes active (at most every 30 minutes) and every 6 hours, and keeps the last
/// good answer so that the gate holds while offline.

#include "app/model/BootTimer.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/updates/ForcedUpdate.h"
#include "platform/dispatch/CancelToken.h"
#include "platform/http/HttpClient.h"

#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class AppModel;
class MainQueue;
class SerialQueue;
class UserDefaults;

/// Lives on the main queue; the fetch waits on a thread of its own.
class ForcedUpdateChecker : public std::enable_shared_from_this<ForcedUpdateChecker> {
public:
    /// The user-defaults key of the last good requirement.
    static constexpr const char* cacheKey = "DivezuzUpdateRequirement";

    struct Options {
        /// The release document; empty in a development build, which checks nothing.
        std::string releaseDocumentURL;
        /// Follows up to 5 redirects (https only) and reads at most 64 KiB of the document.
        HttpClient client = defaultClient();
        std::optional<std::string> installedBuild;
        /// Counts suspended time, so the 6-hour period holds across sleep.
        BootClock bootClock = bootTime;
        std::chrono::milliseconds timeout = std::chrono::seconds(20);
    };

    static HttpClient defaultClient(std::optional<Bytes> loopbackPinDER = std::nullopt);
    /// The GET of a release document: JSON, never from a cache, 20 s, up to 5 redirects.
    static HttpRequest releaseRequest(std::string url,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    static std::shared_ptr<ForcedUpdateChecker> make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                                     Options options);
    /// Stops a fetch in progress and waits for its thread.
    ~ForcedUpdateChecker();

    /// Once: hands the model the cached requirement, checks at once and starts the 6-hour timer.
    void startUpdateChecks(const std::shared_ptr<AppModel>& model);
    /// Starts a fetch unless one is in flight or, for `becameActive`, the last one began under 30
    /// minutes ago. The answer lands in the model later, on the main queue.
    void checkForRequiredUpdate(ForcedUpdate::CheckReason reason);

    /// None when nothing is cached or the cached copy does not read.
    std::optional<UpdateRequirement> loadCachedRequirement() const;
    /// None removes the cached copy.
    void storeCachedRequirement(const std::optional<UpdateRequirement>& requirement);

    bool checking() const { return checking_; }
    const std::optional<Date>& lastAttempt() const { return lastAttempt_; }

private:
    ForcedUpdateChecker(MainQueue& queue, std::shared_ptr<UserDefaults> defaults, Options options);
    void finish(ForcedUpdate::FetchOutcome outcome);

    MainQueue& queue_;
    const std::shared_ptr<UserDefaults> defaults_;
    const Options options_;
    const VTLog log_{"updates"};
    std::weak_ptr<AppModel> model_;
    std::optional<Date> lastAttempt_;
    bool checking_ = false;
    BootTimer timer_;
    CancelToken cancel_;
    std::unique_ptr<SerialQueue> fetcher_;
};

} // namespace divezuz
