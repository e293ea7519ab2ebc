#include "app/model/Settings.h"
#include "app/model/SettingsJson.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace divezuz;

namespace {

Settings everyFieldSet() {
    Settings s;
    s.recordingEnabled = true;
    s.recordingFolderBookmark = Bytes{0xFF, 0xFF, 0xFF, 0x01};
    s.streamerMode = true;
    s.lastSpeedTest = UploadSpeedResult{12.5, 20.25, 26, Date{800'000'000.5}};
    s.onboardingDone = true;
    s.zadudaPromoHidden = true;
    s.zadudaBrowsedOnce = true;
    s.transitionMs = 600;
    s.studioMode = true;
    auto mic = *Uuid::parse("2F1C0A3E-6B7D-4C8E-9F10-A1B2C3D4E5F6");
    s.hotkeys = {HotkeyBinding{*Uuid::parse("11111111-2222-4333-8444-555555555555"),
                               *HotkeyAction::make(HotkeyKind::pushToTalk, mic),
                               KeyCombo{96, KeyModifiers(KeyModifiers::control)}}};
    s.master.gainDB = -3;
    s.monitoringDeviceUID = "alsa_output.pci-0000/analog-stereo";
    s.meterDecay = "glacial";
    s.mixerLayout = "horizontal";
    s.orientation = CanvasID::vertical;
    s.rehearsalEnabled = true;
    s.rehearsalCertificate = Bytes{'c', 'e', 'r', 't'};
    return s;
}

std::string fixture(const char* name) {
    std::ifstream in(std::string(DIVEZUZ_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(SettingsFile, GoldenFileWithEveryField) {
    auto text = encodeSettingsFile(everyFieldSet());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, fixture("settings-golden.json"));
    // Slashes are escaped, binary data is base64, dates count seconds from 2001.
    EXPECT_NE(text->find(R"("recordingFolderBookmark": "\/\/\/\/AQ==")"), std::string::npos);
    EXPECT_NE(text->find(R"("measuredAt": 800000000.5)"), std::string::npos);
    EXPECT_NE(text->find(R"(pci-0000\/analog-stereo)"), std::string::npos);

    auto back = decodeSettingsFile(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, everyFieldSet());
}

TEST(SettingsFile, DefaultsWriteTheFifteenAlwaysWrittenKeysSorted) {
    auto text = encodeSettingsFile(Settings{});
    ASSERT_TRUE(text);
    auto parsed = json::parse(*text);
    ASSERT_TRUE(parsed);
    std::vector<std::string> keys;
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "encoding", "hotkeys", "master", "meterDecay", "mixerLayout", "onboardingDone",
                        "orientation", "recording", "recordingEnabled", "rehearsalEnabled", "streamerMode",
                        "studioMode", "transitionMs", "zadudaBrowsedOnce", "zadudaPromoHidden"}));
    // Written text keeps that order, nested objects included.
    EXPECT_LT(text->find("\"audioKbps\""), text->find("\"landscape\""));
    EXPECT_LT(text->find("\"zadudaBrowsedOnce\""), text->find("\"zadudaPromoHidden\""));

    Settings nonFinite;
    nonFinite.master.gainDB = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeSettingsFile(nonFinite)) << "a value JSON cannot hold is refused, not written as null";
}

TEST(SettingsFile, DamagedFilesTable) {
    struct Row {
        const char* name;
        const char* text;
        std::function<void(const std::optional<Settings>&)> check;
    };
    auto defaults = [](const std::optional<Settings>& s) {
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, Settings{});
        EXPECT_EQ(s->transitionMs, 300);
        EXPECT_EQ(s->meterDecay, "fast");
        EXPECT_EQ(s->mixerLayout, "vertical");
        EXPECT_EQ(s->orientation, CanvasID::landscape);
        EXPECT_EQ(s->encoding.audioKbps, 160);
        EXPECT_EQ(s->encoding.policy, EncodePolicy::efficiency);
        EXPECT_TRUE(s->master.limiterEnabled);
        EXPECT_EQ(s->master.limiterCeilingDB, -1.0);
        EXPECT_EQ(s->master.limiterReleaseMs, 60.0);
        EXPECT_TRUE(s->hotkeys.empty());
    };
    auto unreadable = [](const std::optional<Settings>& s) { EXPECT_FALSE(s); };
    const std::string goodBinding = R"({"action": {"kind": "saveReplay"}, "combo": {"keyCode": 1}})";
    const std::string hotkeysText =
        R"({"hotkeys": [)" + goodBinding + "," + goodBinding + R"(, {"action": {"kind": "x"}}]})";
    const Row rows[] = {
        {"empty object", "{}", defaults},
        {"array", "[1, 2]", unreadable},
        {"not JSON", "settings", unreadable},
        {"truncated", R"({"studioMode": tr)", unreadable},
        {"mistyped field", R"({"transitionMs": "500", "studioMode": true})",
         [](auto& s) {
             EXPECT_EQ(s->transitionMs, 300);
             EXPECT_TRUE(s->studioMode);
         }},
        {"orientation", R"({"orientation": "diagonal"})",
         [](auto& s) { EXPECT_EQ(s->orientation, CanvasID::landscape); }},
        {"vertical", R"({"orientation": "vertical"})",
         [](auto& s) { EXPECT_EQ(s->orientation, CanvasID::vertical); }},
        {"odd decay kept", R"({"meterDecay": "glacial"})",
         [](auto& s) { EXPECT_EQ(s->meterDecay, "glacial"); }},
        {"null bookmark", R"({"recordingFolderBookmark": null})",
         [](auto& s) {
             EXPECT_FALSE(s->recordingFolderBookmark);
             EXPECT_EQ(encodeSettingsFile(*s)->find("recordingFolderBookmark"), std::string::npos);
         }},
        {"bad base64", R"({"recordingFolderBookmark": "not base64!"})",
         [](auto& s) { EXPECT_FALSE(s->recordingFolderBookmark); }},
        {"hotkeys", hotkeysText.c_str(), [](auto& s) { EXPECT_EQ(s->hotkeys.size(), 2u); }},
        {"hotkeys number", R"({"hotkeys": 5, "studioMode": true})",
         [](auto& s) {
             EXPECT_TRUE(s->hotkeys.empty());
             EXPECT_TRUE(s->studioMode);
         }},
        {"unknown key", R"({"shinyNewThing": 1})",
         [](auto& s) { EXPECT_EQ(encodeSettingsFile(*s)->find("shinyNewThing"), std::string::npos); }},
        {"speed test without samples", R"({"lastSpeedTest": {"mbps": 1, "peakMbps": 2, "measuredAt": 3}})",
         [](auto& s) { EXPECT_FALSE(s->lastSpeedTest); }},
        {"nested master partly bad", R"({"master": {"gainDB": "loud", "limiterEnabled": false}})",
         [](auto& s) {
             EXPECT_EQ(s->master.gainDB, 0.0);
             EXPECT_FALSE(s->master.limiterEnabled);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(decodeSettingsFile(row.text));
    }
}

TEST(SettingsFile, SpeedTestResultRoundTrip) {
    UploadSpeedResult result{3, 4, 4, Date{1.5}};
    EXPECT_EQ(decodeUploadSpeedResult(toJson(result)), result);
    EXPECT_FALSE(decodeUploadSpeedResult(Json{{"mbps", 1}, {"peakMbps", 1}, {"measuredAt", 1}}));
    EXPECT_FALSE(
        decodeUploadSpeedResult(Json{{"mbps", "1"}, {"peakMbps", 1}, {"samples", 1}, {"measuredAt", 1}}));
}

// Automatic is the default and stays out of the file; a choice the program does not know reads as
// automatic rather than spoiling the file.
TEST(SettingsFile, RendererIsWrittenOnlyWhenChosen) {
    Settings s;
    s.renderer = RendererPreference::gpu;
    auto text = encodeSettingsFile(s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("renderer": "gpu")"), std::string::npos);
    EXPECT_EQ(decodeSettingsFile(*text), s);
    EXPECT_EQ(encodeSettingsFile(Settings{})->find("renderer"), std::string::npos);

    auto unknown = decodeSettingsFile(R"({"renderer": "vulkan", "studioMode": true})");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->renderer);
    EXPECT_TRUE(unknown->studioMode);
}
