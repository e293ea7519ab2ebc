#include "VavirAzozuzOda/telemetry/TelemetryEvent.h"
#include "VavirAzozuzOda/telemetry/TelemetryPolicy.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace divezuz;

namespace {

using E = TelemetryEvent;

Json parametersOf(const TelemetryEvent& event) {
    Json out = Json::object();
    for (const auto& [name, value] : event.parameters()) {
        if (const auto* token = std::get_if<TelemetryToken>(&value))
            out[name] = token->value;
        else
            out[name] = std::get<std::int64_t>(value);
    }
    return out;
}

std::string telemetryFixture(const std::string& name) {
    std::ifstream in(std::string(DIVEZUZ_FIXTURES_DIR) + "/telemetry/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(TelemetryVocabulary, TokensAndSnakeCase) {
    struct Case {
        std::string text;
        std::string snake;
        std::string token;
    };
    const Case cases[] = {
        {"youtubeVertical", "youtube_vertical", "youtube_vertical"},
        {"connectFailed", "connect_failed", "connect_failed"},
        {"goLiveChecklist", "go_live_checklist", "go_live_checklist"},
        {"eq3", "eq3", "eq3"},
        {"RTMPServer", "rtmp_server", "rtmp_server"},
        {"h264Main", "h264_main", "h264_main"},
        {"Hello World", "hello world", "other"},
        {"<5m", "<5m", "<5m"},
        {"twitch,youtube", "twitch,youtube", "twitch,youtube"},
        {"", "", "other"},
        {"a.b", "a.b", "other"},
        {"ÄrgerNis", "ärger_nis", "other"},
        {std::string(100, 'a'), std::string(100, 'a'), std::string(100, 'a')},
        {std::string(101, 'a'), std::string(101, 'a'), "other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TelemetryToken::snakeCased(c.text), c.snake) << c.text;
        EXPECT_EQ(TelemetryToken::sanitizing(c.text).value, c.token) << c.text;
    }
    for (std::string invalid : {"A", "a b", "a:b", "a/b", "é"})
        EXPECT_FALSE(TelemetryToken::isValid(invalid)) << invalid;
}

TEST(TelemetryVocabulary, ParametersBucketsAndClamps) {
    struct Case {
        const char* name;
        TelemetryEvent event;
        Json parameters;
    };
    const Case cases[] = {
        {"screen",
         E::ScreenView{TelemetryScreen::zadudaPicker},
         {{"screen_name", "zaduda_picker"}, {"screen_class", "divezuz_linux"}}},
        {"no platforms",
         E::GoLiveStarted{{}, CanvasID::landscape, 1280, 720, 500, false},
         {{"platform_count", 0},
          {"platforms", "none"},
          {"orientation", "landscape"},
          {"resolution", "720p"},
          {"fps", 240},
          {"recording", "false"}}},
        {"duplicates",
         E::GoLiveStarted{{Platform::twitch, Platform::youtube, Platform::twitch},
                          CanvasID::vertical,
                          1080,
                          1920,
                          -1,
                          true},
         {{"platform_count", 3},
          {"platforms", "twitch,youtube"},
          {"orientation", "portrait"},
          {"resolution", "1080p"},
          {"fps", 0},
          {"recording", "true"}}},
        {"ended",
         E::GoLiveEnded{299.9, TelemetryStreamEnd::quit, 51, 60},
         {{"duration_bucket", "<5m"}, {"reason", "quit"}, {"platform_count", 50}, {"failed_count", 50}}},
        {"error without platform",
         E::StreamError{std::nullopt, TelemetryStreamErrorCategory::connectFailed},
         {{"platform", "other"}, {"category", "connect_failed"}}},
        {"reconnect without platform", E::StreamReconnect{std::nullopt}, {{"platform", "other"}}},
        {"stars high", E::RatingSubmitted{9}, {{"stars", 5}}},
        {"stars low", E::RatingSubmitted{-3}, {{"stars", 0}}},
        {"setting without value",
         E::SettingChanged{TelemetrySetting::masterAudio, std::nullopt},
         {{"setting", "master_audio"}}},
        {"no parameters", E::ReplaySaved{}, Json::object()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parametersOf(c.event), c.parameters) << c.name;
    EXPECT_EQ(TelemetryEvent(E::SettingChanged{TelemetrySetting::studioMode, {}}).name(), "settings_changed");

    const std::pair<double, const char*> durations[] = {
        {-5, "<5m"}, {299.9, "<5m"}, {300, "5-30m"}, {7199.9, "30-120m"}, {7200, ">2h"}};
    for (auto [seconds, bucket] : durations)
        EXPECT_EQ(toString(telemetryDuration(seconds)), bucket) << seconds;
    const std::tuple<int, int, const char*> sizes[] = {{1080, 1920, "1080p"},
                                                       {2560, 1440, "1440p"},
                                                       {1366, 768, "other"},
                                                       {1280, 800, "other"},
                                                       {3840, 2160, "2160p"}};
    for (auto [w, h, bucket] : sizes)
        EXPECT_EQ(toString(telemetryResolution(w, h)), bucket) << w << "x" << h;
}

TEST(TelemetryVocabulary, ErrorCategoriesSettingValuesAndPolicy) {
    using C = TelemetryStreamErrorCategory;
    const std::pair<std::optional<std::string>, C> messages[] = {
        {"Connection reset by peer", C::connectionLost},
        {"RTMP handshake timed out", C::timeout},
        {"Server rejected the stream key", C::rejected},
        {"Cannot resolve host", C::connectFailed},
        {"TLS certificate expired", C::tls},
        {"Socket closed by remote host", C::connectFailed},
        {"Written by the AUTHOR", C::rejected},
        {std::nullopt, C::other},
        {"something odd", C::other},
    };
    for (const auto& [message, category] : messages)
        EXPECT_EQ(streamErrorCategory(message), category) << message.value_or("(none)");

    EXPECT_EQ(TelemetrySettingValue::boolean(true).token.value, "true");
    EXPECT_EQ(TelemetrySettingValue::orientation(CanvasID::vertical).token.value, "portrait");
    EXPECT_EQ(TelemetrySettingValue::mixerLayout("horizontal")->token.value, "horizontal");
    EXPECT_FALSE(TelemetrySettingValue::mixerLayout("Horizontal"));
    EXPECT_FALSE(TelemetrySettingValue::meterDecay("glacial"));
    EXPECT_EQ(TelemetrySettingValue::appearance("dark")->token.value, "dark");
    EXPECT_EQ(telemetryLink("wired"), TelemetryLink::wired);
    EXPECT_EQ(telemetryLink("ethernet"), TelemetryLink::unknown);
    EXPECT_EQ(telemetryLink(std::nullopt), TelemetryLink::unknown);

    struct PolicyCase {
        bool development, debug, allows, allowed;
    };
    for (auto c : {PolicyCase{true, false, true, false}, PolicyCase{true, true, true, true},
                   PolicyCase{false, false, true, true}, PolicyCase{false, true, false, false}}) {
        auto policy = TelemetryPolicy::decide(c.development, c.debug, c.allows);
        EXPECT_EQ(policy.startAnalytics, c.allowed);
        EXPECT_EQ(policy.collect, c.allowed);
        EXPECT_EQ(policy.analyticsStorageGranted(), c.allowed);
    }
    EXPECT_FALSE(TelemetryPolicy::adConsentGranted);
}

TEST(TelemetryVocabulary, SamplesMatchTheGolden) {
    std::string lines;
    for (const auto& event : TelemetryEvent::samples()) {
        EXPECT_EQ(event, event);
        lines += Json{{"name", event.name()}, {"parameters", parametersOf(event)}}.dump() + "\n";
        // Every text that leaves is a valid token.
        for (const auto& [key, value] : event.parameters()) {
            if (const auto* token = std::get_if<TelemetryToken>(&value)) {
                EXPECT_TRUE(TelemetryToken::isValid(token->value)) << event.name() << " " << key;
            }
        }
    }
    EXPECT_EQ(lines, telemetryFixture("samples.jsonl"));
}
