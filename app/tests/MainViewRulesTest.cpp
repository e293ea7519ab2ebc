// The main window's sizes and texts as plain functions.
#include "AppTestSupport.h"

#include "app/kit/Direction.h"
#include "app/model/LaunchOptions.h"
#include "app/window/CompactMixer.h"
#include "app/window/LayoutGeometry.h"
#include "app/window/MainView.h"
#include "app/window/OrientationChooser.h"
#include "app/window/StatusPills.h"
#include "app/window/WindowModelReads.h"

#include "VavirAzozuzOda/encoding/EncodingSettings.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::window;

namespace {
const kit::SpaceTokens& space() {
    return kit::Direction::departures().space;
}

Destination destination(Platform platform, bool enabled = true) {
    return Destination(Uuid::random(), platform, std::nullopt, std::nullopt, enabled);
}
} // namespace

class MainViewRulesTest : public QObject {
    Q_OBJECT
private slots:
    void tokensTheTablesAssume() {
        // The tables below are written for l 16, s 8, xs 4.
        QCOMPARE(space().l, 16.0);
        QCOMPARE(space().s, 8.0);
        QCOMPARE(space().xs, 4.0);
    }

    void board() {
        QCOMPARE(boardGeometry(1000, 800, CanvasID::landscape, false, true, 3, space()).right, 310.0);
        QCOMPARE(boardGeometry(2000, 800, CanvasID::landscape, false, true, 3, space()).right, 400.0);
        // Three audio sources, nothing selected: 4 × 44 + 44 + 12 = 232, panel 264, stage H − 308.
        BoardGeometry g = boardGeometry(1440, 900, CanvasID::landscape, false, true, 3, space());
        QCOMPARE(mixerHeightEstimate(3, 4, space()), 232.0);
        QCOMPARE(g.panelH, 264.0);
        QCOMPARE(g.stageH, 900.0 - 308.0);
        QCOMPARE(boardGeometry(1440, 400, CanvasID::landscape, false, true, 3, space()).stageH, 160.0);
        // A layer selected: the panel follows the window height within 220…340.
        QCOMPARE(boardGeometry(1440, 400, CanvasID::landscape, false, false, 3, space()).panelH, 220.0);
        QCOMPARE(boardGeometry(1440, 700, CanvasID::landscape, false, false, 3, space()).panelH, 280.0);
        QCOMPARE(boardGeometry(1440, 2000, CanvasID::landscape, false, false, 3, space()).panelH, 340.0);
        // Studio mode, six audio sources, H 830: the panes side by side take 24 + 308 + 8 + 44 = 384 of
        // a 522 stage; the mixer takes two more rows (6 × 44 + 44 + 20 + 32 = 360) instead of scrolling,
        // and a seventh would not fit.
        g = boardGeometry(1440, 830, CanvasID::landscape, true, true, 6, space());
        QCOMPARE(g.mixerRows, 6);
        QCOMPARE(g.panelH, 360.0);
        QCOMPARE(g.stageH, 426.0);
        QCOMPARE(studioGeometry(g.left, g.stageH, CanvasID::landscape).paneH, 282.0);
        // Three sources fit in the four rows, and without studio mode the mixer keeps its four.
        QCOMPARE(boardGeometry(1440, 830, CanvasID::landscape, true, true, 3, space()).panelH, 264.0);
        QCOMPARE(boardGeometry(1440, 830, CanvasID::landscape, false, true, 6, space()).mixerRows, 4);
    }

    void boardArrangement_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("canvas");
        QTest::addColumn<bool>("studio");
        QTest::addColumn<bool>("sideBySide");
        // W 1800, H 900: right 400, left 1400, stageW min(32 + 488, 868) = 520, 880 left over.
        QTest::newRow("portrait with room") << 1800.0 << int(CanvasID::vertical) << false << true;
        QTest::newRow("portrait in studio mode") << 1800.0 << int(CanvasID::vertical) << true << false;
        QTest::newRow("landscape") << 1800.0 << int(CanvasID::landscape) << false << false;
        // W 700: right 310, left 390, stageW min(520, 241) = 241, 149 left over.
        QTest::newRow("portrait, narrow") << 700.0 << int(CanvasID::vertical) << false << false;
        // W 1000: right 310, left 690, stageW min(520, 427) = 427, 263 left over.
        QTest::newRow("portrait at 1000") << 1000.0 << int(CanvasID::vertical) << false << false;
        // W 1200: right 360, left 840, stageW 520, 320 left over.
        QTest::newRow("portrait at 1200") << 1200.0 << int(CanvasID::vertical) << false << true;
    }

    void boardArrangement() {
        QFETCH(double, width);
        QFETCH(int, canvas);
        QFETCH(bool, studio);
        QFETCH(bool, sideBySide);
        QCOMPARE(boardGeometry(width, 900, CanvasID(canvas), studio, true, 0, space()).sideBySide,
                 sideBySide);
    }

    void mixerRows_data() {
        QTest::addColumn<int>("sources");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("estimate");
        QTest::addColumn<double>("scroll");
        QTest::addColumn<bool>("indicators");
        QTest::newRow("none") << 0 << 4 << 64.0 << 44.0 << false;
        QTest::newRow("one: k 2") << 1 << 4 << 2 * 44.0 + 44 + 4 << 92.0 << false;
        QTest::newRow("three: master and three") << 3 << 4 << 232.0 << 188.0 << false;
        QTest::newRow("four: still four rows, now scrolling") << 4 << 4 << 232.0 << 188.0 << true;
        QTest::newRow("ten, 12 rows: k 11") << 10 << 12 << 11 * 44.0 + 44 + 40 << 524.0 << false;
        QTest::newRow("rail audio: 8 rows") << 9 << 8 << 8 * 44.0 + 44 + 28 << 380.0 << true;
    }

    void mixerRows() {
        QFETCH(int, sources);
        QFETCH(int, rows);
        QFETCH(double, estimate);
        QFETCH(double, scroll);
        QFETCH(bool, indicators);
        QCOMPARE(mixerHeightEstimate(sources, rows, space()), estimate);
        if (sources > 0) {
            QCOMPARE(mixerScrollHeight(sources, rows, space().xs), scroll);
        }
        QCOMPARE(mixerShowsIndicators(sources, rows, false), indicators);
        QVERIFY(mixerShowsIndicators(sources, rows, true));
    }

    void marquee() {
        // No audio: 64 + 32 is raised to 200; many sources: 232 + 32 = 264; never above 300.
        QCOMPARE(marqueeGeometry(1440, 900, 0, space()).bottomH, 200.0);
        QCOMPARE(marqueeGeometry(1440, 900, 20, space()).bottomH, 264.0);
        QCOMPARE(marqueeGeometry(1440, 300, 0, space()).stageH, 160.0);
        QCOMPARE(marqueeGeometry(1440, 900, 3, space()).stageH, 900.0 - 78 - 264);
        QCOMPARE(marqueeGeometry(1000, 900, 0, space()).chooserW, std::floor((1000 - 48) * 0.55));
    }

    void marqueeStatus_data() {
        QTest::addColumn<bool>("scene");
        QTest::addColumn<int>("canvas");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("ready");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QString>("text");
        QTest::newRow("1 of 2") << true << int(CanvasID::landscape) << false << 2 << 1 << false
                                << "Main · Landscape · 1 of 2 ready";
        QTest::newRow("live") << true << int(CanvasID::vertical) << true << 2 << 0 << false
                              << "Main · Portrait · live on 2";
        QTest::newRow("nothing") << false << int(CanvasID::landscape) << false << 0 << 0 << false
                                 << "Scene · Landscape · add a destination";
        QTest::newRow("upper-cased") << true << int(CanvasID::landscape) << false << 2 << 1 << true
                                     << "MAIN · LANDSCAPE · 1 OF 2 READY";
    }

    void marqueeStatus() {
        QFETCH(bool, scene);
        QFETCH(int, canvas);
        QFETCH(bool, live);
        QFETCH(int, n);
        QFETCH(int, ready);
        QFETCH(bool, upper);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(
                     marqueeStatusText(scene ? std::optional<std::string>("Main") : std::nullopt,
                                       CanvasID(canvas), live, n, ready, upper)),
                 text);
    }

    void rail() {
        QCOMPARE(railGeometry(1000, "destinations").panelW, 320.0);
        QCOMPARE(railGeometry(2000, "destinations").panelW, 380.0);
        QCOMPARE(railGeometry(1200, "audio").panelW, 324.0);
        QCOMPARE(railGeometry(1200, "audio").stageW, 1200.0 - 92 - 324);
        RailGeometry closed = railGeometry(1440, "");
        QCOMPARE(closed.panelW, 0.0);
        QCOMPARE(closed.stageW, 1440.0 - 92);
        // A value that names no panel counts as closed.
        RailGeometry unknown = railGeometry(1440, "mixer");
        QVERIFY(!unknown.panel);
        QCOMPARE(unknown.panelW, 0.0);
        QVERIFY(railPanelFromString("destinations") == RailPanel::destinations);
        QVERIFY(!railPanelFromString("Platforms"));
        QCOMPARE(title(RailPanel::destinations), std::string_view("Platforms"));
    }

    void stageFits_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("inset");
        QTest::addColumn<int>("canvas");
        QTest::addColumn<double>("fitW");
        QTest::addColumn<double>("fitH");
        QTest::newRow("narrow: full width")
            << 800.0 << 900.0 << 0.0 << int(CanvasID::landscape) << 800.0 << 450.0;
        QTest::newRow("wide: full height")
            << 1600.0 << 450.0 << 0.0 << int(CanvasID::landscape) << 800.0 << 450.0;
        QTest::newRow("inset taken off")
            << 1600.0 << 500.0 << 50.0 << int(CanvasID::landscape) << 800.0 << 450.0;
        QTest::newRow("rounded down")
            << 1001.0 << 1000.0 << 0.0 << int(CanvasID::landscape) << 1001.0 << 563.0;
        QTest::newRow("portrait") << 1000.0 << 640.0 << 0.0 << int(CanvasID::vertical) << 360.0 << 640.0;
        QTest::newRow("nothing left, landscape")
            << 0.0 << 10.0 << 40.0 << int(CanvasID::landscape) << 1.0 << 0.0;
        QTest::newRow("nothing left, portrait")
            << -5.0 << 0.0 << 0.0 << int(CanvasID::vertical) << 0.0 << 1.0;
    }

    void stageFits() {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, inset);
        QFETCH(int, canvas);
        QFETCH(double, fitW);
        QFETCH(double, fitH);
        StageFit fit = stageFit(w, h, inset, CanvasID(canvas));
        QCOMPARE(fit.width, fitW);
        QCOMPARE(fit.height, fitH);
    }

    void studioPanes() {
        // aw 1176, ah 900 − 94 = 806, h = min(806, floor(1164 × 0.5 / 1.777…)) = 327, w 581.
        StudioGeometry g = studioGeometry(1600, 700, CanvasID::landscape);
        QCOMPARE(g.barW, 1576.0);
        QCOMPARE(g.paneH, 439.0);
        QCOMPARE(g.paneW, 780.0);
        QVERIFY(!g.stacked);
        // A tall stage: one above the other, each larger than the 327 points side by side would give.
        StudioGeometry tall = studioGeometry(1200, 900, CanvasID::landscape);
        QVERIFY(tall.stacked);
        QCOMPARE(tall.paneH, 384.0);
        QCOMPARE(tall.paneW, 682.0);
        // A small window: panes never below 90, the bar never narrower than 300.
        StudioGeometry small = studioGeometry(100, 100, CanvasID::landscape);
        QCOMPARE(small.barW, 300.0);
        QCOMPARE(small.paneH, 90.0);
        QCOMPARE(small.paneW, 160.0);
        QVERIFY(!small.stacked);
        // Portrait: tall narrow panes, limited by the height.
        StudioGeometry portrait = studioGeometry(1200, 900, CanvasID::vertical);
        QCOMPARE(portrait.paneH, 806.0);
        QCOMPARE(portrait.paneW, 453.0);
        QVERIFY(!portrait.stacked);
    }

    void stopAllLines() {
        QCOMPARE(stopAllMessage(false, false, false), QStringLiteral("Every destination stops at once."));
        QCOMPARE(stopAllMessage(true, true, true),
                 QStringLiteral(
                     "Instagram: end the live in Live Producer first, or viewers see a frozen last frame.\n"
                     "TikTok: end the LIVE in LIVE Center too.\n"
                     "Recordings are finalised when you stop."));
        QCOMPARE(stopAllMessage(false, true, false),
                 QStringLiteral("TikTok: end the LIVE in LIVE Center too."));
    }

    void onboarding() {
        auto launch = [](std::optional<std::string> route, bool scenario, bool fresh) {
            LaunchOptions options;
            options.route = std::move(route);
            if (scenario) {
                options.scenarioPath = "run.json";
            }
            options.fresh = fresh;
            return options;
        };
        QVERIFY(showsOnboardingAtStart(launch(std::nullopt, false, false), false));
        QVERIFY(!showsOnboardingAtStart(launch("onboarding", false, false), true));
        QVERIFY(!showsOnboardingAtStart(launch(std::nullopt, true, false), false));
        QVERIFY(!showsOnboardingAtStart(launch(std::nullopt, false, true), false));
        QVERIFY(showsOnboardingAtStart(launch("onboarding", true, true), false));
        QVERIFY(!showsOnboardingAtStart(launch("settingsAudio", false, false), false));
    }

    void pills() {
        OnAirState offAir;
        QVERIFY(onAirPills(offAir).offAir);
        OnAirState fake;
        fake.live = true;
        fake.liveSince = QDateTime::currentDateTimeUtc().addSecs(-3725);
        OnAirPills shown = onAirPills(fake);
        QVERIFY(shown.live && !shown.offAir && !shown.recording);
        OnAirState both = fake;
        both.recordingSince = QDateTime::currentDateTimeUtc();
        shown = onAirPills(both);
        QVERIFY(shown.live && shown.recording && !shown.offAir);
        OnAirState recording;
        recording.recordingSince = QDateTime::currentDateTimeUtc();
        shown = onAirPills(recording);
        QVERIFY(shown.recording && !shown.offAir && !shown.live);
        QCOMPARE(recordingTimerText(312), QStringLiteral("0:05:12"));
        QCOMPARE(recordingTimerText(3725), QStringLiteral("1:02:05"));
        QCOMPARE(recordingTimerText(-4), QStringLiteral("0:00:00"));
    }

    void chooserTexts() {
        QCOMPARE(orientationHelp(CanvasID::vertical, std::nullopt, false),
                 QStringLiteral("Stream, preview and record in portrait (9:16)"));
        QCOMPARE(orientationHelp(CanvasID::vertical, std::string("You’re live in Landscape."), false),
                 QStringLiteral("You’re live in Landscape."));
        QCOMPARE(orientationHelp(CanvasID::landscape, std::string("refused"), true),
                 QStringLiteral("Stream, preview and record in landscape (16:9)"));
        CanvasOutputSettings vertical;
        vertical.width = 1080;
        vertical.height = 1920;
        vertical.fps = 30;
        QCOMPARE(canvasFormat(CanvasID::vertical, vertical), QStringLiteral("Portrait · 1080×1920 · 30 fps"));
        QCOMPARE(canvasFormat(CanvasID::landscape, CanvasOutputSettings{}),
                 QStringLiteral("Landscape · 1920×1080 · 60 fps"));
    }

    void suits() {
        // Two Twitch destinations show one icon; a disabled TikTok and a platform that merely
        // supports the canvas show none.
        std::vector<Destination> all{destination(Platform::twitch), destination(Platform::tiktok, false),
                                     destination(Platform::twitch), destination(Platform::custom),
                                     destination(Platform::youtube)};
        std::vector<Destination> enabled;
        for (const Destination& d : all) {
            if (d.enabled) {
                enabled.push_back(d);
            }
        }
        auto landscape = suitedPlatforms(enabled, CanvasID::landscape);
        QCOMPARE(landscape, (std::vector<Platform>{Platform::twitch, Platform::youtube}));
        QVERIFY(suitedPlatforms(enabled, CanvasID::vertical).empty());
        QCOMPARE(suitsHelp(landscape), QStringLiteral("Suits Twitch and YouTube"));
        QCOMPARE(suitsHelp({Platform::tiktok}), QStringLiteral("Suits TikTok"));
        QCOMPARE(suitsHelp({Platform::tiktok, Platform::instagram, Platform::youtubeVertical}),
                 QStringLiteral("Suits TikTok, Instagram and YouTube vertical"));
        QVERIFY(suitedPlatforms({}, CanvasID::landscape).empty());
    }

    void brandIcons_data() {
        QTest::addColumn<int>("suits");
        QTest::addColumn<double>("room");
        QTest::addColumn<int>("shown");
        QTest::newRow("three fit") << 4 << 72.0 << 3;
        QTest::newRow("three do not: the first") << 3 << 71.0 << 1;
        QTest::newRow("two fit") << 2 << 47.0 << 2;
        QTest::newRow("not even one") << 2 << 21.0 << 0;
        QTest::newRow("none") << 0 << 500.0 << 0;
    }

    void brandIcons() {
        QFETCH(int, suits);
        QFETCH(double, room);
        QFETCH(int, shown);
        QCOMPARE(brandIconsShown(suits, room), shown);
    }
};

DIVEZUZ_APP_SUITE(MainViewRulesTest);
#include "MainViewRulesTest.moc"
