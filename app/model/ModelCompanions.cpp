/*
 * Creates the long-lived helpers that run beside the model and wires them together. The order of
 * use is make, then attach to put statistics and rating into the model's services, then start once
 * the model exists. The helpers share one preferences store, and the bundle's website value
 * decides which addresses they receive.
 */
#include "app/model/ModelCompanions.h"

#include "app/model/AppModel.h"
#include "app/model/HttpsTelemetryBackend.h"
#include "app/model/JsonLinesTelemetryBackend.h"
#include "app/model/LaunchOptions.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace divezuz {

// Statistics are made before the rating manager and the updater because both receive them. The
// queue is captured by reference for the JSON Lines clock, so it must outlive the backend.
ModelCompanions ModelCompanions::make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                      const BundleInfo& bundle, const LaunchOptions& launch,
                                      std::function<void(const UpdateController::CheckResult&)> onUpdateCheck,
                                      std::optional<HttpClient> updateClient) {
    ModelCompanions c;
    c.installedBuild = bundle.configured(buildKey);
    // A missing key and an empty value are treated alike from here on: both mean a development
    // build.
    const auto website = bundle.configured(websiteKey).value_or("");
    const auto endpoint = bundle.configured(telemetryEndpointKey);
    if (!website.empty()) c.privacyPage = website + "/privacy/";

    std::shared_ptr<TelemetryBackend> backend;
    if (endpoint)
        backend =
            HttpsTelemetryBackend::make(queue, defaults, {.endpoint = *endpoint, .client = HttpClient()});
    else
        backend = std::make_shared<JsonLinesTelemetryBackend>(JsonLinesTelemetryBackend::defaultPath(),
                                                              [&queue] { return queue.wallNow(); });
    c.statistics =
        UsageStatistics::make(queue, defaults, std::move(backend),
                              {.developmentBuild = website.empty(), .debugFlag = launch.analyticsDebug});
    c.rating = RatingManager::make(queue, defaults, launch, defaults->path().parent_path(), c.statistics);

    ForcedUpdateChecker::Options checker;
    // The website is joined as it stands, so it should be configured without a trailing slash.
    if (!website.empty()) checker.releaseDocumentURL = website + "/download/release.json";
    checker.installedBuild = c.installedBuild;
    // The client is copied, not moved, because the updater's options below need it as well.
    if (updateClient) checker.client = *updateClient;
    c.checker = ForcedUpdateChecker::make(queue, defaults, std::move(checker));

    UpdateController::Options updates;
    updates.website = website;
    updates.client = updateClient ? *updateClient : ForcedUpdateChecker::defaultClient();
    updates.installedBuild = c.installedBuild;
    updates.onCheckFinished = std::move(onUpdateCheck);
    // The last use of defaults, so it can be moved here; moving it earlier would hand a null
    // pointer to the later helpers.
    c.updates = UpdateController::make(queue, std::move(defaults), c.statistics, std::move(updates));
    return c;
}

void ModelCompanions::attach(ModelServices& services) const {
    services.telemetry = statistics;
    services.rating = rating;
}

// Statistics start first, so the policy read on the next line comes after the opt-in has been
// applied.
void ModelCompanions::start(const std::shared_ptr<AppModel>& model) {
    statistics->start();
    if (statistics->policy().collect) statistics->backend().setUserProperty("website", "distribution");
    // The weak pointer keeps the updater's callback from holding the model alive. Once the model
    // is gone the answer is false, as for a model that is not live.
    updates->start([weak = std::weak_ptr<AppModel>(model)] {
        auto m = weak.lock();
        return m && m->isLive();
    });
    checker->startUpdateChecks(model);
}

} // namespace divezuz
