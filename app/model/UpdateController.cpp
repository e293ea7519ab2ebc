/*
 * Runs update checks one at a time: the main queue decides whether a check may start, a serial
 * queue waits for the answer and classifies it, and the result is posted back to the main queue,
 * which stores the time and tells the callback. Checks need a start() with a website first; until
 * then the stored defaults are neither read nor written. The background work holds only a weak
 * pointer to the controller, but borrows the main queue by reference, so that queue must outlive
 * it.
 */
#include "app/model/UpdateController.h"

#include "app/model/ForcedUpdateChecker.h"
#include "app/model/UsageStatistics.h"

#include "VavirAzozuzOda/updates/ForcedUpdate.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RelativeDateText.h"
#include "platform/foundation/UserDefaults.h"

#include <boost/url/parse.hpp>

namespace divezuz {

namespace {

// Text that does not parse as an absolute URI is returned unchanged.
std::string hostOf(const std::string& website) {
    auto url = boost::urls::parse_absolute_uri(website);
    return url ? std::string(url->host()) : website;
}

} // namespace

std::shared_ptr<UpdateController> UpdateController::make(MainQueue& queue,
                                                         std::shared_ptr<UserDefaults> defaults,
                                                         std::shared_ptr<UsageStatistics> statistics,
                                                         Options options) {
    // The constructor is private, so make_shared cannot reach it; shared ownership is required
    // because check() takes weak_from_this().
    return std::shared_ptr<UpdateController>(
        new UpdateController(queue, std::move(defaults), std::move(statistics), std::move(options)));
}

UpdateController::UpdateController(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                   std::shared_ptr<UsageStatistics> statistics, Options options)
    : queue_(queue), defaults_(std::move(defaults)), statistics_(std::move(statistics)),
      options_(std::move(options)), timer_(queue, options_.bootClock),
      fetcher_(std::make_unique<SerialQueue>("updates.controller")) {}

UpdateController::~UpdateController() {
    // The timer's callback uses this object, so it stops first; the cancel then reaches a request
    // in flight before its queue is released.
    timer_.stop();
    cancel_.cancel();
    fetcher_.reset();
}

void UpdateController::start(std::function<bool()> isLive) {
    // A second call changes nothing, so the first isLive stays in use.
    if (started_ || options_.website.empty()) return;
    started_ = true;
    isLive_ = std::move(isLive);
    timer_.start(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::duration<double>(automaticInterval)),
                 [this] {
                     // The timer runs even with automatic checks off; reading the switch at each
                     // tick lets a change take effect without a restart.
                     if (automaticChecks()) check(CheckKind::background);
                 });
}

std::expected<void, UpdateController::Refusal> UpdateController::mayPerformCheck(CheckKind kind) const {
    // An empty isLive_ counts as not live.
    if (kind == CheckKind::background && isLive_ && isLive_())
        return std::unexpected(Refusal{.message = "Divezuz is live: the update check waits."});
    return {};
}

void UpdateController::checkForUpdates() {
    check(CheckKind::userInitiated);
}

void UpdateController::check(CheckKind kind) {
    // A check asked for while another runs is dropped, not queued.
    if (!started_ || checking_) return;
    // A refusal is only logged: onCheckFinished is not called and the last check time stays as it
    // was.
    if (auto allowed = mayPerformCheck(kind); !allowed) {
        log_.info("update check ended: " + allowed.error().message);
        return;
    }
    checking_ = true;
    // The work gets copies of what it needs, so it reads no member of the controller off the main
    // queue.
    fetcher_->async([weak = weak_from_this(), client = options_.client,
                     request = ForcedUpdateChecker::releaseRequest(releaseDocument()), cancel = cancel_,
                     &queue = queue_, installed = options_.installedBuild, kind] {
        // A result starts out as failed, so the branches that set only a message report a failure.
        CheckResult result;
        result.check = kind;
        auto answer = client.send(request, cancel);
        if (!answer) {
            result.message = answer.error().message();
        } else if (answer->status < 200 || answer->status > 299) {
            result.message = "The update server answered with status " + std::to_string(answer->status) + ".";
        } else if (auto latest = readLatestRelease(answer->body)) {
            // Without an installed build, or when the comparison gives anything but true, the
            // published build does not count as newer.
            const bool newer = installed && ForcedUpdate::isOlder(*installed, latest->build) == true;
            result.kind = newer ? CheckResult::Kind::newer : CheckResult::Kind::upToDate;
            result.release = std::move(*latest);
        } else if (json::parse(answer->body).value_or(Json()).is_object()) {
            result.kind = CheckResult::Kind::upToDate; // nothing newer is published
        } else {
            result.message = "The update server's answer could not be read.";
        }
        // If the controller is gone by the time this runs, the result is dropped.
        queue.post([weak, result = std::move(result)]() mutable {
            if (auto self = weak.lock()) self->finish(std::move(result));
        });
    });
}

void UpdateController::finish(CheckResult result) {
    // Cleared on failure too; otherwise one failed check would block every later one.
    checking_ = false;
    // A failed check leaves the stored time alone, so "Last checked" refers to the last check that
    // got a usable answer.
    if (result.kind == CheckResult::Kind::failed)
        log_.info("update check ended: " + result.message);
    else
        (void)defaults_->setDouble(lastCheckKey, queue_.wallNow().timeIntervalSinceReferenceDate);
    if (result.kind == CheckResult::Kind::newer)
        log_.info("build " + result.release->build + " is available (this build " +
                  options_.installedBuild.value_or("?") + ")");
    if (options_.onCheckFinished) options_.onCheckFinished(result);
}

bool UpdateController::automaticChecks() const {
    // A switch that was never stored reads as off.
    return started_ && defaults_->boolean(automaticChecksKey).value_or(false);
}

void UpdateController::setAutomaticChecks(bool on) {
    if (!started_) return;
    (void)defaults_->setBool(automaticChecksKey, on);
    if (statistics_)
        statistics_->settingChanged(TelemetrySetting::automaticUpdates, TelemetrySettingValue::boolean(on));
}

std::optional<Date> UpdateController::lastUpdateCheck() const {
    if (!started_) return std::nullopt;
    auto seconds = defaults_->number(lastCheckKey);
    if (!seconds) return std::nullopt;
    // The stored number is seconds since the reference date, the same measure finish() writes.
    return Date{*seconds};
}

std::string UpdateController::boxText(Date now) const {
    if (!started_) return "Updates are off in development builds.";
    std::string text;
    if (auto last = lastUpdateCheck()) text = "Last checked " + relativeDateText(*last, now) + ". ";
    return text +
           "Divezuz only looks for new versions and never installs anything itself. Updates come from " +
           hostOf(options_.website) + ".";
}

} // namespace divezuz
