#include "app/model/ForcedUpdateChecker.h"

#include "app/model/UpdateController.h"
#include "app/model/UsageStatistics.h"

#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakePlatformServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

using Kind = UpdateController::CheckKind;
using Result = UpdateController::CheckResult;

struct RecordingBackend final : TelemetryBackend {
    std::vector<std::string> calls;
    void start(bool) override { calls.push_back("start"); }
    void setCollectionEnabled(bool on) override { calls.push_back(on ? "collect" : "no collect"); }
    void setConsent(bool granted) override { calls.push_back(granted ? "consent" : "no consent"); }
    void log(const std::string& name, const Parameters& parameters) override {
        std::string line = name;
        for (const auto& [key, value] : parameters)
            line += " " + key + "=" +
                    std::visit(
                        [](const auto& v) {
                            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                                return v;
                            else
                                return std::to_string(v);
                        },
                        value);
        calls.push_back(line);
    }
    void setUserProperty(const std::optional<std::string>& value, const std::string& name) override {
        calls.push_back("property " + name + "=" + value.value_or("-"));
    }
};

/// Stands in for the model's queue and folder; the controller only asks whether the studio is live.
struct QueueOnly {
    TempDir dir{"divezuz-updates"};
    VirtualMainQueue queue{Date{800'000'000}};
};

struct ControllerFixture {
    QueueOnly host;
    FakePlatformServer site;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(host.dir / "defaults.json");
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::shared_ptr<UsageStatistics> statistics;
    std::shared_ptr<UpdateController> controller;
    std::vector<Result> results;

    std::shared_ptr<UpdateController> make(std::string website) {
        (void)defaults->setBool(UsageStatistics::allowKey, true);
        statistics = UsageStatistics::make(host.queue, defaults, backend, {});
        statistics->start();
        UpdateController::Options options;
        options.website = std::move(website);
        options.client = ForcedUpdateChecker::defaultClient(Bytes(site.certificateDER()));
        options.installedBuild = "42";
        options.bootClock = [this] { return host.queue.now().time_since_epoch(); };
        options.onCheckFinished = [this](const Result& r) { results.push_back(r); };
        return UpdateController::make(host.queue, defaults, statistics, std::move(options));
    }
    void serve(FakeResponse response) { site.route("GET", "/download/release.json", std::move(response)); }
    std::size_t fetches() const { return site.count("GET", "/download/release.json"); }
    /// Runs the main queue until `count` checks have ended.
    void settle(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (results.size() < count && std::chrono::steady_clock::now() < deadline) {
            host.queue.runUntilIdle();
            std::this_thread::sleep_for(5ms);
        }
    }
};

} // namespace

TEST(UpdateController, MayPerformCheckHoldsBackgroundChecksWhileLive) {
    struct Case {
        const char* name;
        bool live;
        Kind kind;
        bool allowed;
    };
    const Case cases[] = {
        {"background, idle", false, Kind::background, true},
        {"background, live", true, Kind::background, false},
        {"user, live", true, Kind::userInitiated, true},
        {"recording only (not live)", false, Kind::background, true},
        {"information, live", true, Kind::informationOnly, true},
    };
    for (const auto& c : cases) {
        ControllerFixture f;
        f.controller = f.make("https://divezuz.example");
        f.controller->start([live = c.live] { return live; });
        auto answer = f.controller->mayPerformCheck(c.kind);
        EXPECT_EQ(answer.has_value(), c.allowed) << c.name;
        if (!answer) {
            EXPECT_EQ(answer.error(),
                      (UpdateController::Refusal{"com.maridel.Rurezov.updates", 1,
                                                 "Divezuz is live: the update check waits."}));
        }
    }
}

TEST(UpdateControllerIntegration, FeedNewerEqualAndMissing) {
    ControllerFixture f;
    f.controller = f.make(f.site.baseURL());
    f.controller->start([] { return false; });

    f.serve(FakeResponse::json(200, R"({"minimumBuild": "1", "latestBuild": "43", "latestVersion": "2.1"})"));
    f.controller->checkForUpdates();
    f.settle(1);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0].kind, Result::Kind::newer);
    EXPECT_EQ(f.results[0].release, (LatestRelease{"43", "2.1"}));
    EXPECT_EQ(f.controller->downloadPage(), f.site.baseURL() + "/download/");
    EXPECT_EQ(f.controller->lastUpdateCheck(), f.host.queue.wallNow());

    f.serve(FakeResponse::json(200, R"({"latestBuild": "42"})"));
    f.controller->checkForUpdates();
    f.settle(2);
    EXPECT_EQ(f.results.at(1).kind, Result::Kind::upToDate);

    f.serve(FakeResponse::json(404, "{}"));
    f.controller->checkForUpdates();
    f.settle(3);
    EXPECT_EQ(f.results.at(2).kind, Result::Kind::failed);
    EXPECT_EQ(f.results.at(2).message, "The update server answered with status 404.");
}

TEST(UpdateControllerIntegration, DailyChecksOnlyWhenSwitchedOn) {
    ControllerFixture f;
    f.controller = f.make(f.site.baseURL());
    f.serve(FakeResponse::json(200, R"({"latestBuild": "42"})"));
    f.controller->start([] { return false; });
    EXPECT_FALSE(f.controller->automaticChecks()) << "off unless the user turns them on";

    f.host.queue.advance(25h);
    EXPECT_EQ(f.fetches(), 0u);

    // The switch is stored and reported once the quiet period has passed.
    f.controller->setAutomaticChecks(true);
    EXPECT_EQ(f.defaults->boolean(UpdateController::automaticChecksKey), true);
    f.host.queue.advance(2s);
    EXPECT_EQ(f.backend->calls.back(), "settings_changed setting=automatic_updates value=true");
    f.host.queue.advance(24h);
    f.settle(1);
    EXPECT_EQ(f.fetches(), 1u);
    EXPECT_EQ(f.results.at(0).check, Kind::background);

    f.controller->setAutomaticChecks(false);
    f.host.queue.advance(2s);
    EXPECT_EQ(f.backend->calls.back(), "settings_changed setting=automatic_updates value=false");
    f.host.queue.advance(48h);
    EXPECT_EQ(f.fetches(), 1u);
}

TEST(UpdateController, BoxTextAndDevelopmentBuilds) {
    ControllerFixture f;
    f.controller = f.make("");
    f.controller->start([] { return false; });
    EXPECT_FALSE(f.controller->hasUpdater());
    EXPECT_EQ(f.controller->boxText(f.host.queue.wallNow()), "Updates are off in development builds.");

    ControllerFixture g;
    g.controller = g.make("https://divezuz.example");
    g.controller->start([] { return false; });
    const Date now = g.host.queue.wallNow();
    EXPECT_EQ(g.controller->boxText(now),
              "Divezuz only looks for new versions and never installs anything itself. "
              "Updates come from divezuz.example.");
    (void)g.defaults->setDouble(UpdateController::lastCheckKey,
                                now.addingTimeInterval(-86400).timeIntervalSinceReferenceDate);
    EXPECT_EQ(g.controller->boxText(now),
              "Last checked yesterday. Divezuz only looks for new versions and never "
              "installs anything itself. Updates come from divezuz.example.");
    (void)g.defaults->setDouble(UpdateController::lastCheckKey,
                                now.addingTimeInterval(-7200).timeIntervalSinceReferenceDate);
    EXPECT_TRUE(g.controller->boxText(now).starts_with("Last checked 2 hours ago. "));
}
