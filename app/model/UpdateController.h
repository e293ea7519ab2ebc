#pragma once
/// Ordinary updates: looks for a newer build in the maker's release document when asked and, with
/// automatic checks on, once a day, and offers its download page. Nothing is downloaded, installed or
/// run here.

#include "app/model/BootTimer.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/updates/ReleaseDocument.h"
#include "platform/dispatch/CancelToken.h"
#include "platform/foundation/Date.h"
#include "platform/http/HttpClient.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class MainQueue;
class SerialQueue;
class UsageStatistics;
class UserDefaults;

/// Lives on the main queue; a check waits on a thread of its own.
class UpdateController : public std::enable_shared_from_this<UpdateController> {
public:
    /// User-defaults keys of the automatic-check switch and the last check.
    static constexpr const char* automaticChecksKey = "DivezuzAutomaticUpdateChecks";
    static constexpr const char* lastCheckKey = "DivezuzLastUpdateCheck";
    /// Period of automatic checks, in seconds of boot time.
    static constexpr double automaticInterval = 86400;

    enum class CheckKind { userInitiated, background, informationOnly };

    /// Why a check was refused.
    struct Refusal {
        std::string domain = "com.maridel.Rurezov.updates";
        int code = 1;
        std::string message;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };

    /// How a check ended.
    struct CheckResult {
        enum class Kind { newer, upToDate, failed } kind = Kind::failed;
        CheckKind check = CheckKind::userInitiated;
        std::optional<LatestRelease> release;
        /// Why it failed.
        std::string message;
    };

    struct Options {
        /// The maker's web site ("https://host"); empty in a development build, which has no updater.
        std::string website;
        HttpClient client = HttpClient();
        std::optional<std::string> installedBuild;
        BootClock bootClock = bootTime;
        /// Told on the main queue when a check ends; a newer build's offer opens `downloadPage()`.
        std::function<void(const CheckResult&)> onCheckFinished;
    };

    static std::shared_ptr<UpdateController> make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                                  std::shared_ptr<UsageStatistics> statistics,
                                                  Options options);
    ~UpdateController();

    /// Once: keeps what says whether the studio is live (it holds background checks back), and starts the
    /// daily timer.
    void start(std::function<bool()> isLive);
    /// There is an updater: the build knows its web site and the controller has started.
    bool hasUpdater() const { return started_; }

    /// Background checks wait while the studio is live; everything else may run.
    std::expected<void, Refusal> mayPerformCheck(CheckKind kind) const;
    /// "Check for Updates…": runs at once, also while live.
    void checkForUpdates();

    bool automaticChecks() const;
    /// Stores the switch and reports the change to the usage statistics.
    void setAutomaticChecks(bool on);
    std::optional<Date> lastUpdateCheck() const;

    std::string downloadPage() const { return options_.website + "/download/"; }
    std::string releaseDocument() const { return options_.website + "/download/release.json"; }

    /// The updates box: what it says at `now`.
    std::string boxText(Date now) const;

private:
    UpdateController(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                     std::shared_ptr<UsageStatistics> statistics, Options options);
    void check(CheckKind kind);
    void finish(CheckResult result);

    MainQueue& queue_;
    const std::shared_ptr<UserDefaults> defaults_;
    const std::shared_ptr<UsageStatistics> statistics_;
    const Options options_;
    const VTLog log_{"updates"};
    std::function<bool()> isLive_;
    bool started_ = false;
    bool checking_ = false;
    BootTimer timer_;
    CancelToken cancel_;
    std::unique_ptr<SerialQueue> fetcher_;
};

} // namespace divezuz
