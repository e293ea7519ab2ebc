// The settings window's decisions without a window: tabs and routes, requests, screens, and the texts
// and keys the pages compute.
#include "AppTestSupport.h"

#include "app/BuildVersion.h"
#include "app/settings/AboutTab.h"
#include "app/settings/SettingsTabs.h"
#include "app/settings/SettingsTexts.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace divezuz;
using namespace divezuz::settings;

class SettingsRulesTest : public QObject {
    Q_OBJECT
private slots:
    void tabList() {
        std::vector<std::string_view> ids;
        for (const auto& tab : settingsTabs())
            ids.push_back(tab.id);
        QVERIFY((ids == std::vector<std::string_view>{"general", "output", "audio", "recording", "hotkeys",
                                                      "accounts", "privacy", "advanced", "about"}));
        QCOMPARE(settingsTitle("advanced"), std::string_view("Advanced"));
        QCOMPARE(settingsTitle("nothing"), std::string_view("Settings"));
    }

    void routes() {
        struct Row {
            std::optional<std::string> route;
            std::string tab;
        };
        const Row rows[] = {
            {std::nullopt, "general"},
            {"accounts", "accounts"},
            {"hotkeys", "hotkeys"},
            {"settingsAudio", "audio"},
            {"settingsRecording", "recording"},
            {"about", "about"},
            {"settings", "general"},
            {"settingsGeneral", "general"},
            {"settingsOutput", "output"},
            {"settingsAdvanced", "advanced"},
            {"testServers", "advanced"},
            {"settingsPrivacy", "privacy"},
            // Plain ids and other screen names are not routes.
            {"audio", "general"},
            {"output", "general"},
            {"settingsHotkeys", "general"},
            {"settingsAbout", "general"},
            {"TestServers", "general"},
            {"onboarding", "general"},
        };
        for (const auto& row : rows)
            QVERIFY2(initialSettingsTab(row.route) == row.tab, row.route.value_or("none").c_str());
    }

    void routesThatOpenTheWindow() {
        for (const char* route :
             {"settings", "settingsGeneral", "settingsAudio", "hotkeys", "accounts", "about", "testServers",
              "settingsPrivacy", "settingsOutput", "settingsRecording", "settingsAdvanced"})
            QVERIFY2(routeOpensSettings(std::string(route)), route);
        for (const char* route : {"onboarding", "cameraPicker", "audio", "general", ""})
            QVERIFY2(!routeOpensSettings(std::string(route)), route);
        QVERIFY(!routeOpensSettings(std::nullopt));
    }

    void requests() {
        QCOMPARE(tabAfterRequest("output", std::string("hotkeys")), std::string("hotkeys"));
        QCOMPARE(tabAfterRequest("output", std::string("settingsOutput")), std::string("output"));
        QCOMPARE(tabAfterRequest("output", std::string("Hotkeys")), std::string("output"));
        QCOMPARE(tabAfterRequest("audio", std::nullopt), std::string("audio"));
    }

    void screens() {
        QVERIFY(telemetryScreen("output") == TelemetryScreen::settingsOutput);
        QVERIFY(telemetryScreen("about") == TelemetryScreen::settingsAbout);
        QVERIFY(telemetryScreen("Output") == TelemetryScreen::settingsGeneral);
        QVERIFY(telemetryScreen("") == TelemetryScreen::settingsGeneral);
        QVERIFY(telemetryScreen("general") == TelemetryScreen::settingsGeneral);
    }

    void minutes() {
        const double inf = std::numeric_limits<double>::infinity();
        const std::pair<double, std::string> rows[] = {
            {45, "45 min"}, {119.6, "120 min"}, {120, "2 h"},        {135, "2 h"}, {0, "0 min"},
            {-5, "-5 min"}, {inf, "—"},         {std::nan(""), "—"}, {180, "3 h"},
        };
        for (const auto& [m, text] : rows)
            QCOMPARE(formatMinutesLeft(m), text);
    }

    void splitKeys() {
        struct Row {
            double minutes, megabytes;
            std::string key;
        };
        const Row rows[] = {
            {30, 0, "m30"}, {45.7, 0, "m45"},  {0, 2000, "g2"}, {0, 1500, "g1"},           {0, 500, "g0"},
            {0, 0, "none"}, {15, 4000, "m15"}, {0, 2500, "g2"}, {std::nan(""), 0, "none"}, {-3, 0, "none"}};
        for (const auto& row : rows) {
            RecordingSettings r;
            r.splitMinutes = row.minutes;
            r.splitMegabytes = row.megabytes;
            QCOMPARE(splitChoiceKey(r), row.key);
        }
        // A limit too large for a whole number still gives a key.
        RecordingSettings huge;
        huge.splitMinutes = 1e300;
        QVERIFY(splitChoiceKey(huge).starts_with("m"));
    }

    void splitChoices() {
        RecordingSettings r;
        r.splitMinutes = 30;
        auto two = withSplitChoice(r, "g2");
        QCOMPARE(two.splitMinutes, 0.0);
        QCOMPARE(two.splitMegabytes, 2000.0);
        auto hour = withSplitChoice(two, "m60");
        QCOMPARE(hour.splitMinutes, 60.0);
        QCOMPARE(hour.splitMegabytes, 0.0);
        auto never = withSplitChoice(hour, "none");
        QCOMPARE(never.splitMinutes + never.splitMegabytes, 0.0);
        auto garbled = withSplitChoice(hour, "mxx");
        QCOMPARE(garbled.splitMinutes + garbled.splitMegabytes, 0.0);
    }

    void resolutions() {
        QCOMPARE(resolutionKey(1920, 1080), std::string("1920x1080"));
        QCOMPARE(resolutionTitle(720, 1280), std::string("720 × 1280"));
        QVERIFY((parseResolution("1280x720") == std::pair{1280, 720}));
        QVERIFY((parseResolution("x1280xx720x") == std::pair{1280, 720}));
        QVERIFY((parseResolution("+1280x-720") == std::pair{1280, -720}));
        QVERIFY(!parseResolution("1280"));
        QVERIFY(!parseResolution("1x2x3"));
        QVERIFY(!parseResolution("12a0x720"));
        QVERIFY(!parseResolution("99999999999x720"));
    }

    void numbers() {
        QCOMPARE(streamBitrateLabel(6000), std::string("Bitrate 6.00 Mb/s"));
        QCOMPARE(streamBitrateLabel(4250), std::string("Bitrate 4.25 Mb/s"));
        QCOMPARE(streamBitrateLabel(20000), std::string("Bitrate 20.00 Mb/s"));
        QCOMPARE(recordingBitrateLabel(20000), std::string("Bitrate 20 Mb/s"));
        QCOMPARE(recordingBitrateLabel(4999), std::string("Bitrate 4 Mb/s"));
        QCOMPARE(qualityPercent(0.30), 30L);
        QCOMPARE(qualityPercent(0.95), 95L);
        QCOMPARE(qualityPercent(0.985), 99L);
        QCOMPARE(releaseText(60.7), std::string("60 ms"));
        QCOMPARE(releaseText(500), std::string("500 ms"));
    }

    void notes() {
        QCOMPARE(freeSpaceLine(412.4, 95),
                 std::string("412 GB free · about 95 min of recording at these settings"));
        QCOMPARE(freeSpaceLine(10, 180),
                 std::string("10 GB free · about 3 h of recording at these settings"));
        QVERIFY(freeSpaceWarns(25));
        QVERIFY(!freeSpaceWarns(30));
        QCOMPARE(presetNote(OutputPreset::best),
                 std::string_view("1080p60 + 1080×1920@30 · about 10 Mb/s per pair"));
        QCOMPARE(pictureText(CanvasID::vertical),
                 std::string("Portrait 9:16, the orientation you stream in"));
        QCOMPARE(fileNameNote("Divezuz 2026-03-15 14.05.09 16x9"),
                 std::string(
                     "Tokens: %CCYY %MM %DD %hh %mm %ss %canvas %scene %profile — e.g. “Divezuz 2026-03-15 "
                     "14.05.09 16x9”"));
        QVERIFY(testDestinationsReadyText(6).starts_with("6 test destinations ready (switched off)."));
        QCOMPARE(versionLine(std::string("2.1"), std::nullopt), QStringLiteral("Version 2.1"));
        QCOMPARE(versionLine(std::string("2.1"), std::string()), QStringLiteral("Version 2.1"));
        // Without a bundle the version is still the one built, never empty.
        QCOMPARE(versionLine(std::nullopt, std::nullopt),
                 QStringLiteral("Version ") + QString::fromLatin1(kProjectVersion));
        QVERIFY(!QString::fromLatin1(kProjectVersion).isEmpty());
        QCOMPARE(versionLine(std::string("2.1"), std::string("118")), QStringLiteral("Version 2.1 (118)"));
    }
};

DIVEZUZ_APP_SUITE(SettingsRulesTest);
#include "SettingsRulesTest.moc"
