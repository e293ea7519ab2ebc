#pragma once
/// What lives beside the model for a whole run: the usage statistics, the rating record, the
/// forced-update checker and the updater, made from the bundle's keys and the run's one preferences store.

#include "app/model/ForcedUpdateChecker.h"
#include "app/model/RatingManager.h"
#include "app/model/UpdateController.h"
#include "app/model/UsageStatistics.h"

#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class BundleInfo;
struct LaunchOptions;
struct ModelServices;

struct ModelCompanions {
    /// The bundle keys read here.
    static constexpr const char* buildKey = "build";
    static constexpr const char* websiteKey = "website";
    static constexpr const char* telemetryEndpointKey = "telemetryEndpoint";

    std::shared_ptr<UsageStatistics> statistics;
    std::shared_ptr<RatingManager> rating;
    std::shared_ptr<ForcedUpdateChecker> checker;
    std::shared_ptr<UpdateController> updates;
    /// The bundle's build number, none when it has none.
    std::optional<std::string> installedBuild;
    /// The privacy page the usage-statistics setting links to; empty in a development build.
    std::string privacyPage;

    /// A bundle without a web site is a development build: no update checks, no updater, and usage
    /// statistics only with the launch's `analyticsDebug`. Statistics go to the bundle's endpoint over HTTPS,
    /// or to a JSON Lines file when it names none.
    /// `updateClient` replaces the HTTPS client of both update checks (tests pin a loopback server).
    static ModelCompanions make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                const BundleInfo& bundle, const LaunchOptions& launch,
                                std::function<void(const UpdateController::CheckResult&)> onUpdateCheck = {},
                                std::optional<HttpClient> updateClient = std::nullopt);

    /// Hands the model's services the statistics driver and the rating record.
    void attach(ModelServices& services) const;
    /// Once the model exists: applies the statistics opt-in, then starts the updater and the checks.
    void start(const std::shared_ptr<AppModel>& model);
};

} // namespace divezuz
