#include "ModelTestSupport.h"

#include "app/model/ForcedUpdateChecker.h"

#include "VavirAzozuzOda/updates/UpdatesJson.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/log/LogSink.h"
#include "tests/support/FakePlatformServer.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

using Reason = ForcedUpdate::CheckReason;

/// Every "updates" line the checker writes while it lives.
struct UpdateLog {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    UpdateLog() {
        setLogCaptureForTesting([lines = lines, lock = lock](const LogRecord& r) {
            if (r.category != "updates") return;
            std::lock_guard guard(*lock);
            lines->emplace_back(r.message);
        });
    }
    ~UpdateLog() { setLogCaptureForTesting({}); }
    std::vector<std::string> take() {
        std::lock_guard guard(*lock);
        return std::exchange(*lines, {});
    }
};

struct CheckerFixture {
    ModelFixture model;
    FakePlatformServer site;
    /// Kept, so a checker can still be made once the site is gone.
    const std::string url = site.baseURL() + "/download/release.json";
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(model.dir / "defaults.json");
    std::shared_ptr<ForcedUpdateChecker> checker;
    std::chrono::nanoseconds boot{};

    std::shared_ptr<ForcedUpdateChecker> makeChecker() {
        ForcedUpdateChecker::Options options;
        options.releaseDocumentURL = url;
        options.client = ForcedUpdateChecker::defaultClient(Bytes(site.certificateDER()));
        options.installedBuild = "42";
        options.bootClock = [this] { return model.queue.now().time_since_epoch(); };
        return ForcedUpdateChecker::make(model.queue, defaults, std::move(options));
    }
    void serve(FakeResponse response) { site.route("GET", "/download/release.json", std::move(response)); }
    std::size_t fetches() const { return site.count("GET", "/download/release.json"); }
    /// Lets a fetch in flight land on the main queue.
    void settle(std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (checker->checking() && std::chrono::steady_clock::now() < deadline) {
            model.queue.runUntilIdle();
            std::this_thread::sleep_for(5ms);
        }
        model.queue.runUntilIdle();
    }
    std::optional<UpdateRequirement> cached() const {
        auto value = defaults->value(ForcedUpdateChecker::cacheKey);
        if (!value) return std::nullopt;
        return decodeUpdateRequirement(*value).value();
    }
};

UpdateRequirement req(std::string build) {
    return *UpdateRequirement::make(std::move(build));
}

} // namespace

TEST(ForcedUpdateCheckerIntegration, AnswersBecomeTheModelsRequirementAndTheCache) {
    CheckerFixture f;
    AppModel& m = f.model.start();
    UpdateLog log;
    f.serve(FakeResponse::json(200, R"({"minimumBuild": "100", "minimumVersion": "3.0"})"));
    f.checker = f.makeChecker();
    f.checker->startUpdateChecks(f.model.model);
    EXPECT_TRUE(f.checker->checking());
    f.settle();
    const auto required = *UpdateRequirement::make("100", "3.0");
    EXPECT_EQ(m.updateRequirement(), required);
    EXPECT_EQ(f.cached(), required);
    EXPECT_EQ(log.take(), std::vector<std::string>{"minimum build: 100 (this build 42)"});
    const auto request = f.site.requests().at(0);
    EXPECT_EQ(request.header("Accept"), "application/json");

    // The gate holds: going live is refused, quietly.
    EXPECT_EQ(m.updateStatus().kind, UpdateStatus::Kind::required);
    EXPECT_FALSE(m.startStreaming());

    // The same answer again changes nothing and writes no line.
    f.model.queue.advance(std::chrono::seconds(1800));
    f.checker->checkForRequiredUpdate(Reason::becameActive);
    f.settle();
    EXPECT_EQ(f.fetches(), 2u);
    EXPECT_TRUE(log.take().empty());

    // An empty document lifts the gate and clears the cache.
    f.serve(FakeResponse::json(200, "{}"));
    f.checker->checkForRequiredUpdate(Reason::timer);
    f.settle();
    EXPECT_EQ(m.updateRequirement(), std::nullopt);
    EXPECT_FALSE(f.defaults->contains(ForcedUpdateChecker::cacheKey));
    EXPECT_EQ(log.take(), std::vector<std::string>{"minimum build: none (this build 42)"});
}

TEST(ForcedUpdateCheckerIntegration, FailuresKeepTheCachedRequirement) {
    CheckerFixture f;
    AppModel& m = f.model.start();
    f.checker = f.makeChecker();
    f.checker->storeCachedRequirement(req("100"));

    FakePlatformServer plain; // the target of a redirect that leaves https
    struct Case {
        const char* name;
        FakeResponse response;
    };
    auto toHttp =
        FakeResponse::redirect("http://127.0.0.1:" + std::to_string(plain.port()) + "/release.json");
    const Case failures[] = {
        {"plain text", FakeResponse::make(200, "minimumBuild=1", "text/plain")},
        {"304", FakeResponse::make(304, "", "application/json")},
        {"404", FakeResponse::json(404, R"({"minimumBuild": "1"})")},
        {"500", FakeResponse::json(500, "{}")},
        {"redirect to http", toHttp},
    };
    bool first = true;
    for (const auto& c : failures) {
        f.serve(c.response);
        if (first)
            f.checker->startUpdateChecks(f.model.model);
        else
            f.checker->checkForRequiredUpdate(Reason::timer);
        if (first) {
            EXPECT_EQ(m.updateRequirement(), req("100")) << "the cached gate holds before any answer";
        }
        first = false;
        f.settle();
        EXPECT_EQ(m.updateRequirement(), req("100")) << c.name;
        EXPECT_EQ(f.cached(), req("100")) << c.name << ": the cache is left alone";
    }
    EXPECT_EQ(plain.requests().size(), 0u) << "nothing is fetched over plain http";

    // A redirect within https is followed.
    f.site.route("GET", "/moved.json", FakeResponse::json(200, R"({"minimumBuild": "7"})"));
    f.serve(FakeResponse::redirect(f.site.baseURL() + "/moved.json"));
    f.checker->checkForRequiredUpdate(Reason::timer);
    f.settle();
    EXPECT_EQ(m.updateRequirement(), req("7"));
}

TEST(ForcedUpdateCheckerIntegration, AStalledServerTimesOutAfterTwentySeconds) {
    CheckerFixture f;
    AppModel& m = f.model.start();
    f.checker = f.makeChecker();
    f.checker->storeCachedRequirement(req("100"));
    f.serve(FakeResponse::silence());
    // Taken before the request goes out, so a slow machine can only lengthen what is measured.
    const auto started = std::chrono::steady_clock::now();
    f.checker->startUpdateChecks(f.model.model);
    // A check asked for while one is in flight is dropped and does not move the last attempt. The
    // timer's reason passes the throttle at any time, so a second of virtual time tells a dropped
    // check from one that went out; hours of it would run the model's meter loop for as long as it
    // takes a slow build to reach the stall's real timeout, and the answer would land before the check.
    const auto attempt = f.checker->lastAttempt();
    f.model.queue.advance(std::chrono::seconds(1));
    f.checker->checkForRequiredUpdate(Reason::timer);
    EXPECT_EQ(f.checker->lastAttempt(), attempt);
    f.settle(60s);
    EXPECT_FALSE(f.checker->checking());
    EXPECT_EQ(f.fetches(), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 19s) << "the stall was waited out, not cut short";
    EXPECT_EQ(m.updateRequirement(), req("100"));
}

TEST(ForcedUpdateCheckerIntegration, ARestartOfflineKeepsTheGateAndThrottlesRun) {
    CheckerFixture f;
    f.serve(FakeResponse::json(200, R"({"minimumBuild": "100"})"));
    f.model.launch.fakeLive = "Twitch"; // busy: the requirement defers instead of refusing
    f.model.start();
    f.checker = f.makeChecker();
    f.checker->startUpdateChecks(f.model.model);
    f.settle();
    EXPECT_EQ(f.model.model->updateStatus().kind, UpdateStatus::Kind::deferred);

    // The next run finds the site gone: the cached gate applies at once and stays.
    f.checker.reset();
    f.site.stop();
    AppModel& m = f.model.restart();
    f.checker = f.makeChecker();
    f.checker->startUpdateChecks(f.model.model);
    EXPECT_EQ(m.updateRequirement(), req("100"));
    f.settle();
    EXPECT_EQ(m.updateRequirement(), req("100"));
    EXPECT_EQ(m.updateStatus().kind, UpdateStatus::Kind::deferred);
    // Deferred refuses going live but lets a recording start.
    EXPECT_FALSE(m.startStreaming());
    m.startRecording();
    EXPECT_TRUE(m.isRecording());
    m.stopRecording();

    // Throttle on virtual time: became-active checks at most every 30 minutes, the timer every 6 hours.
    const auto attempts = [&] { return f.checker->lastAttempt(); };
    auto last = attempts();
    f.model.queue.advance(std::chrono::seconds(1799));
    f.checker->checkForRequiredUpdate(Reason::becameActive);
    EXPECT_EQ(attempts(), last);
    f.model.queue.advance(std::chrono::seconds(1));
    f.checker->checkForRequiredUpdate(Reason::becameActive);
    EXPECT_NE(attempts(), last);
    f.settle();
    last = attempts();
    f.model.queue.advance(std::chrono::hours(6) - std::chrono::minutes(31));
    EXPECT_EQ(attempts(), last) << "no timer check before six hours";
    f.model.queue.advance(std::chrono::minutes(5));
    EXPECT_NE(attempts(), last) << "the timer checks once six hours have passed";
    f.settle();
    // A second start with the model alive changes nothing.
    last = attempts();
    f.checker->startUpdateChecks(f.model.model);
    EXPECT_EQ(attempts(), last);
}
