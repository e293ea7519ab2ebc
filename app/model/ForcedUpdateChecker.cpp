#include "app/model/ForcedUpdateChecker.h"

#include "app/model/AppModel.h"

#include "VavirAzozuzOda/updates/UpdatesJson.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace divezuz {

HttpRequest ForcedUpdateChecker::releaseRequest(std::string url, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-cache"}};
    request.timeout = timeout;
    request.maxRedirects = 5;
    return request;
}

HttpClient ForcedUpdateChecker::defaultClient(std::optional<Bytes> loopbackPinDER) {
    HttpClientOptions options;
    options.loopbackPinDER = std::move(loopbackPinDER);
    options.maxBodyBytes = 64 * 1024;
    return HttpClient(std::move(options));
}

std::shared_ptr<ForcedUpdateChecker>
ForcedUpdateChecker::make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults, Options options) {
    return std::shared_ptr<ForcedUpdateChecker>(
        new ForcedUpdateChecker(queue, std::move(defaults), std::move(options)));
}

ForcedUpdateChecker::ForcedUpdateChecker(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                         Options options)
    : queue_(queue), defaults_(std::move(defaults)), options_(std::move(options)),
      timer_(queue, options_.bootClock), fetcher_(std::make_unique<SerialQueue>("updates")) {}

ForcedUpdateChecker::~ForcedUpdateChecker() {
    timer_.stop();
    cancel_.cancel();
    fetcher_.reset();
}

void ForcedUpdateChecker::startUpdateChecks(const std::shared_ptr<AppModel>& model) {
    if (!model_.expired()) return;
    // A development build has no web site to ask, and takes no gate from a cache it could never clear.
    if (options_.releaseDocumentURL.empty()) return;
    model_ = model;
    // The gate of the previous run holds before any answer comes.
    model->setUpdateRequirement(loadCachedRequirement());
    checkForRequiredUpdate(ForcedUpdate::CheckReason::launch);
    if (timer_.isRunning()) return;
    timer_.start(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::duration<double>(ForcedUpdate::interval)),
                 [this] { checkForRequiredUpdate(ForcedUpdate::CheckReason::timer); });
}

void ForcedUpdateChecker::checkForRequiredUpdate(ForcedUpdate::CheckReason reason) {
    const Date now = queue_.wallNow();
    if (checking_) return;
    if (!ForcedUpdate::shouldCheck(reason, lastAttempt_, now)) return;
    if (options_.releaseDocumentURL.empty()) return;
    checking_ = true;
    lastAttempt_ = now;
    fetcher_->async([weak = weak_from_this(), client = options_.client,
                     request = releaseRequest(options_.releaseDocumentURL, options_.timeout),
                     cancel = cancel_, &queue = queue_] {
        auto answer = client.send(request, cancel);
        auto outcome = ForcedUpdate::FetchOutcome::failed();
        if (answer && answer->status >= 200 && answer->status <= 299)
            outcome = ForcedUpdate::outcome(answer->body);
        queue.post([weak, outcome = std::move(outcome)] {
            if (auto self = weak.lock()) self->finish(outcome);
        });
    });
}

void ForcedUpdateChecker::finish(ForcedUpdate::FetchOutcome outcome) {
    const auto cached = loadCachedRequirement();
    if (outcome.kind == ForcedUpdate::FetchOutcome::Kind::fetched)
        storeCachedRequirement(outcome.requirement);
    const auto applies = ForcedUpdate::resolve(outcome, cached);
    auto model = model_.lock();
    if ((model && model->updateRequirement() != applies) || (!model && applies))
        log_.info("minimum build: " + (applies ? applies->minimumBuild : std::string("none")) +
                  " (this build " + options_.installedBuild.value_or("?") + ")");
    if (model) model->setUpdateRequirement(applies);
    checking_ = false;
}

std::optional<UpdateRequirement> ForcedUpdateChecker::loadCachedRequirement() const {
    auto stored = defaults_->value(cacheKey);
    if (!stored) return std::nullopt;
    auto decoded = decodeUpdateRequirement(*stored);
    if (!decoded) return std::nullopt;
    return *decoded;
}

void ForcedUpdateChecker::storeCachedRequirement(const std::optional<UpdateRequirement>& requirement) {
    if (requirement)
        (void)defaults_->setValue(cacheKey, toJson(*requirement));
    else
        (void)defaults_->remove(cacheKey);
}

} // namespace divezuz
