// Scenario files: strict decoding that names the bad value, command values, destinations, round trip.
#include "VavirAzozuzOda/harness/Scenario.h"
#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/Json.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace divezuz {
namespace {

// The parse result is dereferenced without a check, so the text passed here must be well-formed
// JSON. These tests are about wrong values, not wrong syntax.
Json parsed(std::string_view text) {
    return *json::parse(text);
}

// Holds just the two keys whose absence is an error, as the first two cases of the strict decoding
// test show.
constexpr std::string_view minimal = R"({"duration": 10, "destinations": []})";

// Decodes texts with one bad or missing value and compares the complete message, which is the path
// to the value, a colon and the reason. Indexes in the path count from zero: a good destination
// followed by one without a server is reported as destinations[1].server. Numbers are not coerced,
// so an audioTrack of 1.5 is refused instead of being cut to 1, and the text "2" does not pass for
// a track number.
TEST(Scenario, StrictDecodingFailsWholeAndNamesThePath) {
    const std::string dest = R"({"id":"a","platform":"twitch","server":"rtmp://127.0.0.1/live","key":"k"})";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"destinations": []})", "duration: missing"},
        {R"({"duration": 1})", "destinations: missing"},
        {R"({"duration": 1, "destinations": [], "goLiveAfter": "soon"})", "goLiveAfter: expected a number"},
        {R"({"duration": 1, "destinations": [], "canvas": "square"})", "canvas: unknown value \"square\""},
        {R"({"duration": 1, "destinations": [)" + dest + R"(, {"id":"b","platform":"twitch","key":"k"}]})",
         "destinations[1].server: missing"},
        {R"({"duration": 1, "destinations": [{"id":"a","platform":"myspace","server":"x","key":"k"}]})",
         "destinations[0].platform: unknown value \"myspace\""},
        {R"({"duration": 1, "destinations": [{"id":"a","platform":"twitch","server":"x","key":"k","audioTrack":1.5}]})",
         "destinations[0].audioTrack: expected an integer"},
        {R"({"duration": 1, "destinations": [], "impairments": [{"at": 1, "port": 65536, "cmd": {}}]})",
         "impairments[0].port: expected a port 0…65535"},
        {R"({"duration": 1, "destinations": [], "impairments": [{"at": 1, "port": 9, "cmd": {"a": [1]}}]})",
         "impairments[0].cmd.a: expected a string, number, boolean or null"},
        {R"({"duration": 1, "destinations": [], "tones": [{"frequency": 440}, {"levelDBFS": -6}]})",
         "tones[1].frequency: missing"},
        {R"({"duration": 1, "destinations": [], "recording": {"folder": "/tmp", "tracks": [1, "2"]}})",
         "recording.tracks[1]: expected an integer"},
        {R"({"duration": 1, "destinations": [], "settings": 5})", "settings: expected an object"},
    };
    for (const auto& [text, message] : cases) {
        auto s = decodeScenario(parsed(text));
        // This has to be an ASSERT, because error() on the next line may only be read when
        // decoding failed. It also ends the test, so later cases do not run after such a failure.
        ASSERT_FALSE(s) << text;
        EXPECT_EQ(s.error().message(), message) << text;
    }
}

TEST(Scenario, MinimalFileAndCommandValues) {
    auto s = decodeScenario(parsed(minimal));
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->duration, 10);
    // Six members are tested in one expression, so a failure here says that something was filled
    // in but not which member.
    EXPECT_FALSE(s->canvas || s->goLiveAfter || s->settings || s->recording || s->impairments ||
                 s->statsFile);

    // An unknown top-level key is ignored, unlike a known key with a value of the wrong type,
    // which fails the whole file.
    auto withCmd = decodeScenario(parsed(
        R"({"duration": 1, "destinations": [], "unknown": {"x": 1},
            "impairments": [{"at": 2, "port": 9000, "cmd": {"drop": true, "throttle": 250, "note": "a/b", "x": null}}]})"));
    ASSERT_TRUE(withCmd) << withCmd.error().message();
    // Copying the pairs into a map lets the checks look values up by name, whatever order cmd
    // keeps them in.
    std::map<std::string, JSONValue> cmd;
    for (const auto& [k, v] : (*withCmd->impairments)[0].cmd)
        cmd[k] = v;
    // The count must be checked before the lookups below, because operator[] on a map inserts an
    // empty entry for a name that is not there.
    ASSERT_EQ(cmd.size(), 4u);
    EXPECT_EQ(cmd["drop"], JSONValue::boolean(true));
    EXPECT_EQ(cmd["throttle"], JSONValue::number(250));
    EXPECT_EQ(cmd["note"], JSONValue::string("a/b"));
    EXPECT_EQ(cmd["x"], JSONValue::null());
    // The JSON library prints a floating-point 250 as 250.0, so toJson has to turn a whole number
    // back into an integer for the text to stay the same.
    EXPECT_EQ(toJson(cmd["throttle"]).dump(), "250") << "not 250.0";
}

// The first destination gives only the required keys and shows the defaults; the second sets the
// optional ones and shows that they win over the defaults.
TEST(Scenario, DestinationsTakeTheirPlatformsDefaultsAndFailWhole) {
    auto s = decodeScenario(parsed(
        R"({"duration": 1, "destinations": [
            {"id":"t","platform":"tiktok","server":"rtmp://127.0.0.1:1935/live","key":"secret-key-1"},
            {"id":"y","platform":"youtube","name":"Mine","server":"rtmps://127.0.0.1:1936/app","key":"k2",
             "canvas":"vertical","codec":"hevc","audioTrack":0}]})"));
    ASSERT_TRUE(s);
    auto list = s->sessionDestinations();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Name and canvas are compared with the platform table instead of literals, so editing the
    // table does not break this test. The codec and audio track below are fixed values.
    const auto& tiktok = PlatformSpec::table().at(Platform::tiktok);
    EXPECT_EQ((*list)[0].name, tiktok.displayName);
    EXPECT_EQ((*list)[0].canvas, tiktok.canvas);
    EXPECT_EQ((*list)[0].codec, VideoCodec::h264);
    EXPECT_EQ((*list)[0].audioTrack, 1);
    EXPECT_EQ((*list)[1].name, "Mine");
    EXPECT_EQ((*list)[1].canvas, CanvasID::vertical);
    EXPECT_EQ((*list)[1].codec, VideoCodec::hevc);
    EXPECT_EQ((*list)[1].audioTrack, 0);
    EXPECT_TRUE((*list)[1].endpoint.secure);

    // The address is changed after decoding, so the refusal comes from sessionDestinations()
    // itself. The first destination is still good, yet the call returns an error and no partial
    // list.
    s->destinations[1].server = "srt://127.0.0.1:9000";
    auto refused = s->sessionDestinations();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "unsupportedScheme(\"srt\")");
}

// Goes through real files: load, write with toJson, load again and compare. The key contains a
// slash and an escaped quote, so both the redaction and the round trip meet characters that JSON
// may escape.
TEST(Scenario, LoadRegistersKeysAndEncodingRoundTrips) {
    testing::TempDir dir;
    const auto path = dir / "s.json";
    testing::writeFile(path, R"({"duration": 5.5, "canvas": "vertical", "goLiveAfter": 0, "avSync": true,
        "settings": {"audioKbps": 128},
        "destinations": [{"id":"a","platform":"custom","server":"rtmp://127.0.0.1/live","key":"loadedKey/\"x"}],
        "recording": {"folder": "rec", "tracks": [1, 2], "container": "mov", "mode": "separate"},
        "trustCert": "c.der", "statsFile": "s.jsonl", "stallSeconds": 2,
        "impairments": [{"at": 1, "port": 9, "cmd": {"stall": 3}}],
        "actions": [{"at": 1, "do": "scene"}], "tones": [{"frequency": 440, "tracks": [2]}], "replaySeconds": 20,
        "audioFilters": [{"id": "6B1F4D2E-3C5A-4E7B-9A1D-2F3E4D5C6B7A", "kind": "gain"}]})");
    auto s = Scenario::load(path.string());
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_TRUE(s->settings);
    EXPECT_EQ(s->settings->audioKbps, 128);
    // The test does not hand the key to Redaction itself, so the text can only be masked if load()
    // registered it. The match has to be on the decoded key, with a plain quote and no backslash.
    EXPECT_EQ(Redaction::redact("key loadedKey/\"x here").find("loadedKey"), std::string::npos);
    const auto again = dir / "again.json";
    testing::writeFile(again, toJson(*s).dump());
    auto reloaded = Scenario::load(again.string());
    ASSERT_TRUE(reloaded) << reloaded.error().message();
    // Comparing with the first load catches a member that toJson forgets to write, provided that
    // the equality operator covers it.
    EXPECT_EQ(*reloaded, *s);
    EXPECT_FALSE(toJson(*reloaded).contains("quit")) << "absent keys stay absent";
    EXPECT_FALSE(Scenario::load((dir / "missing.json").string()));
}

} // namespace
} // namespace divezuz
