#include "app/model/UsageStatistics.h"
#include "app/model/HttpsTelemetryBackend.h"
#include "app/model/JsonLinesTelemetryBackend.h"
#include "app/model/Settings.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakePlatformServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

using S = TelemetrySetting;

/// Every call as one line: "start debug", "consent", "no collect", "hotkey_used action=push_to_talk"…
struct CallLogBackend final : TelemetryBackend {
    std::vector<std::string> calls;
    void start(bool debug) override { calls.push_back(debug ? "start debug" : "start"); }
    void setCollectionEnabled(bool on) override { calls.push_back(on ? "collect" : "no collect"); }
    void setConsent(bool granted) override { calls.push_back(granted ? "consent" : "no consent"); }
    void log(const std::string& name, const Parameters& parameters) override {
        std::string line = name;
        for (const auto& [key, value] : parameters) {
            line += " " + key + "=";
            if (const auto* text = std::get_if<std::string>(&value))
                line += *text;
            else
                line += std::to_string(std::get<std::int64_t>(value));
        }
        calls.push_back(line);
    }
    void setUserProperty(const std::optional<std::string>& value, const std::string& name) override {
        calls.push_back("property " + name + "=" + value.value_or("-"));
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

struct StatisticsFixture {
    TempDir dir{"divezuz-statistics"};
    VirtualMainQueue queue{Date{800'000'000}};
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
    std::shared_ptr<CallLogBackend> backend = std::make_shared<CallLogBackend>();

    std::shared_ptr<UsageStatistics> make(UsageStatistics::Options options = {}) {
        return UsageStatistics::make(queue, defaults, backend, options);
    }
    std::shared_ptr<UsageStatistics> allowed() {
        (void)defaults->setBool(UsageStatistics::allowKey, true);
        auto statistics = make();
        statistics->start();
        backend->take();
        return statistics;
    }
};

using Lines = std::vector<std::string>;

} // namespace

TEST(UsageStatistics, OffUntilTheUserOptsIn) {
    for (const Json& stored : {Json(), Json("yes"), Json(1), Json(false)}) {
        StatisticsFixture f;
        if (!stored.is_null()) (void)f.defaults->setValue(UsageStatistics::allowKey, stored);
        auto statistics = f.make();
        statistics->start();
        statistics->log(TelemetryEvent::ReplaySaved{});
        statistics->settingChanged(S::studioMode, TelemetrySettingValue::boolean(true));
        EXPECT_FALSE(statistics->userAllows()) << stored.dump();
        EXPECT_FALSE(statistics->started());
        EXPECT_TRUE(f.backend->calls.empty()) << stored.dump() << ": the backend is never even configured";
        EXPECT_EQ(f.queue.pendingCount(), 0u) << "nothing is kept for later";
    }
}

TEST(UsageStatistics, OptInOptOutAndDevelopmentBuilds) {
    StatisticsFixture f;
    auto statistics = f.make({.debugFlag = true});
    statistics->start();
    int changes = 0;
    statistics->setOnChange([&] { ++changes; });

    statistics->setUserAllows(true);
    EXPECT_EQ(f.defaults->boolean(UsageStatistics::allowKey), true);
    EXPECT_EQ(f.backend->take(), (Lines{"start debug", "consent", "collect",
                                        "settings_changed setting=share_usage_statistics value=true"}));
    EXPECT_EQ(changes, 1);
    statistics->setUserAllows(true);
    EXPECT_TRUE(f.backend->calls.empty()) << "the same value again does nothing";

    statistics->setUserAllows(false);
    EXPECT_EQ(f.defaults->boolean(UsageStatistics::allowKey), false);
    EXPECT_EQ(f.backend->take(), (Lines{"no consent", "no collect"})) << "nothing announces the opt-out";
    statistics->log(TelemetryEvent::ReplaySaved{});
    EXPECT_TRUE(f.backend->calls.empty());
    EXPECT_TRUE(statistics->started()) << "the backend stays configured";

    // A build without the maker's web site collects only with the debug switch.
    StatisticsFixture dev;
    (void)dev.defaults->setBool(UsageStatistics::allowKey, true);
    auto quiet = dev.make({.developmentBuild = true});
    quiet->start();
    EXPECT_FALSE(quiet->started());
    EXPECT_TRUE(dev.backend->calls.empty());
    auto debug = dev.make({.developmentBuild = true, .debugFlag = true});
    debug->start();
    EXPECT_EQ(dev.backend->take(), (Lines{"start debug", "consent", "collect"}));
}

TEST(UsageStatistics, HeldHotkeysAreThrottledPerAction) {
    StatisticsFixture f;
    auto statistics = f.allowed();
    for (int i = 0; i < 10; ++i) {
        statistics->hotkeyUsed(HotkeyKind::pushToTalk);
        f.queue.advance(5s);
    }
    statistics->hotkeyUsed(HotkeyKind::pushToMute);
    statistics->hotkeyUsed(HotkeyKind::toggleMute);
    statistics->hotkeyUsed(HotkeyKind::toggleMute);
    EXPECT_EQ(f.backend->take(), (Lines{"hotkey_used action=push_to_talk", "hotkey_used action=push_to_mute",
                                        "hotkey_used action=toggle_mute", "hotkey_used action=toggle_mute"}));
    f.queue.advance(10s); // 60 s after the first push to talk
    statistics->hotkeyUsed(HotkeyKind::pushToTalk);
    EXPECT_EQ(f.backend->take(), Lines{"hotkey_used action=push_to_talk"});
}

TEST(UsageStatistics, SettingChangesWaitForTwoQuietSeconds) {
    struct Step {
        std::chrono::milliseconds after;
        std::function<void(UsageStatistics&)> act;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::chrono::milliseconds silentFor; // nothing may be sent before this (from the last step)
        Lines sent;
    };
    const auto layout = [](const char* value) {
        return [value](UsageStatistics& s) {
            s.settingChanged(S::mixerLayout, TelemetrySettingValue::mixerLayout(value));
        };
    };
    const Case cases[] = {
        {"three layouts in a second",
         {{0ms, layout("horizontal")}, {400ms, layout("vertical")}, {500ms, layout("horizontal")}},
         1999ms,
         {"settings_changed setting=mixer_layout value=horizontal"}},
        {"sorted by raw value",
         {{0ms, [](auto& s) { s.settingChanged(S::studioMode, TelemetrySettingValue::boolean(true)); }},
          {100ms,
           [](auto& s) { s.settingChanged(S::appearance, TelemetrySettingValue::appearance("dark")); }}},
         1999ms,
         {"settings_changed setting=appearance value=dark",
          "settings_changed setting=studio_mode value=true"}},
        {"a change 1.9 s later restarts the wait",
         {{0ms, [](auto& s) { s.settingChanged(S::hotkeys, std::nullopt); }},
          {1900ms,
           [](auto& s) { s.settingChanged(S::meterDecay, TelemetrySettingValue::meterDecay("slow")); }}},
         1999ms,
         {"settings_changed setting=hotkeys", "settings_changed setting=meter_decay value=slow"}},
        {"an unlisted layout has no value",
         {{0ms, layout("diagonal")}},
         1999ms,
         {"settings_changed setting=mixer_layout"}},
        {"switched off while waiting",
         {{0ms, layout("horizontal")}, {1000ms, [](auto& s) { s.setUserAllows(false); }}},
         0ms,
         {}},
    };
    for (const auto& c : cases) {
        StatisticsFixture f;
        auto statistics = f.allowed();
        for (const auto& step : c.steps) {
            f.queue.advance(step.after);
            step.act(*statistics);
        }
        f.backend->calls.erase(
            std::remove_if(f.backend->calls.begin(), f.backend->calls.end(),
                           [](const auto& l) { return l.find("settings_changed") == std::string::npos; }),
            f.backend->calls.end());
        f.queue.advance(c.silentFor);
        EXPECT_TRUE(f.backend->calls.empty()) << c.name;
        f.queue.advance(10s);
        EXPECT_EQ(f.backend->take(), c.sent) << c.name;
    }
}

TEST(UsageStatistics, WhichSettingsAreReported) {
    Settings base;
    EXPECT_TRUE(UsageStatistics::settingChanges(base, base).empty());
    struct Case {
        const char* name;
        std::function<void(Settings&)> edit;
        std::vector<UsageStatistics::SettingChange> changes;
    };
    const Case cases[] = {
        {"recording and encoding",
         [](Settings& s) {
             s.recordingEnabled = true;
             s.encoding.landscape.bitrateKbps += 1000;
         },
         {{S::recordWhenLive, TelemetrySettingValue::boolean(true)}, {S::output, std::nullopt}}},
        {"unreported fields",
         [](Settings& s) {
             s.onboardingDone = true;
             s.zadudaBrowsedOnce = true;
             s.lastSpeedTest = UploadSpeedResult{1, 2, 3, Date{4}};
             s.rehearsalCertificate = Bytes{1, 2};
         },
         {}},
        {"limiter ceiling",
         [](Settings& s) { s.master.limiterCeilingDB = -3; },
         {{S::masterAudio, std::nullopt}}},
        {"recording folder",
         [](Settings& s) { s.recordingFolderBookmark = Bytes{47}; },
         {{S::recordingFolder, std::nullopt}}},
        {"orientation and test servers",
         [](Settings& s) {
             s.orientation = CanvasID::vertical;
             s.rehearsalEnabled = true;
         },
         {{S::orientation, TelemetrySettingValue::orientation(CanvasID::vertical)},
          {S::testServers, TelemetrySettingValue::boolean(true)}}},
    };
    for (const auto& c : cases) {
        Settings changed = base;
        c.edit(changed);
        EXPECT_EQ(UsageStatistics::settingChanges(base, changed), c.changes) << c.name;
    }
}

TEST(UsageStatistics, JsonLinesBackendWritesOnlyWhatMayLeave) {
    StatisticsFixture f;
    const auto file = f.dir / "state" / "usage-statistics.jsonl";
    auto backend = std::make_shared<JsonLinesTelemetryBackend>(file, [&] { return f.queue.wallNow(); });
    auto statistics = UsageStatistics::make(f.queue, f.defaults, backend, {});
    statistics->start();
    statistics->log(TelemetryEvent::ReplaySaved{});
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing before the opt-in";

    statistics->setUserAllows(true);
    statistics->log(TelemetryEvent::DestinationToggled{Platform::youtubeVertical, true});
    Redaction::registerSecret("replay_saved");
    statistics->log(TelemetryEvent::ReplaySaved{});
    Redaction::unregisterAll();
    statistics->setUserAllows(false);
    statistics->log(TelemetryEvent::ReplaySaved{});

    std::ifstream in(file);
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    ASSERT_EQ(lines.size(), 2u) << "the line with a secret and everything after the opt-out stay out";
    EXPECT_EQ(lines[0]["event"], "settings_changed");
    EXPECT_EQ(lines[1]["event"], "destination_toggled");
    EXPECT_EQ(lines[1]["parameters"], (Json{{"enabled", "true"}, {"platform", "youtube_vertical"}}));
    EXPECT_EQ(lines[1]["time"], formatISO8601(f.queue.wallNow(), true));
}

TEST(UsageStatisticsIntegration, HttpsBackendSendsBatchesAndNothingAfterOptOut) {
    StatisticsFixture f;
    FakePlatformServer sink;
    sink.route("POST", "/collect", FakeResponse::json(204, ""));
    HttpClientOptions pinned;
    pinned.loopbackPinDER = Bytes(sink.certificateDER());
    auto backend = HttpsTelemetryBackend::make(
        f.queue, f.defaults, {.endpoint = sink.baseURL() + "/collect", .client = HttpClient(pinned)});
    auto statistics = UsageStatistics::make(f.queue, f.defaults, backend, {});
    statistics->start();
    statistics->setUserAllows(true);
    backend->setUserProperty("website", "distribution");
    const auto clientID = f.defaults->string(HttpsTelemetryBackend::clientIDKey);
    ASSERT_TRUE(clientID) << "a client id is made on opting in";

    const auto waitFor = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (sink.count("POST", "/collect") < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return sink.requests("POST", "/collect");
    };

    // Twenty events make a batch at once (the opt-in's own event is the first of them).
    for (int i = 0; i < 19; ++i)
        statistics->log(TelemetryEvent::DestinationAdded{Platform::twitch});
    auto posts = waitFor(1);
    ASSERT_EQ(posts.size(), 1u);
    auto body = Json::parse(posts[0].body);
    EXPECT_EQ(body["clientID"], *clientID);
    EXPECT_EQ(body["userProperties"], (Json{{"distribution", "website"}}));
    ASSERT_EQ(body["events"].size(), 20u);
    EXPECT_EQ(body["events"][0]["name"], "settings_changed");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");

    // Fewer go after a minute.
    statistics->log(TelemetryEvent::ReplaySaved{});
    f.queue.advance(59s);
    EXPECT_EQ(backend->queuedCount(), 1u);
    f.queue.advance(1s);
    posts = waitFor(2);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(Json::parse(posts[1].body)["events"].size(), 1u);

    // A batch that holds a registered secret is never sent.
    Redaction::registerSecret("replay_saved");
    statistics->log(TelemetryEvent::ReplaySaved{});
    backend->flush();
    Redaction::unregisterAll();

    // Opting out drops what is queued and the client id; nothing is sent afterwards.
    statistics->log(TelemetryEvent::DestinationAdded{Platform::kick});
    statistics->setUserAllows(false);
    EXPECT_EQ(backend->queuedCount(), 0u);
    EXPECT_FALSE(f.defaults->contains(HttpsTelemetryBackend::clientIDKey));
    statistics->log(TelemetryEvent::DestinationAdded{Platform::kick});
    f.queue.advance(120s);
    backend->flush();
    // Posts go out one after another: the next batch after opting in again is the next to arrive.
    statistics->setUserAllows(true);
    statistics->log(TelemetryEvent::ReplaySaved{});
    backend->flush();
    posts = waitFor(3);
    ASSERT_GE(posts.size(), 3u);
    const auto events = Json::parse(posts[2].body)["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], "settings_changed");
    EXPECT_EQ(events[1]["name"], "replay_saved");
}
