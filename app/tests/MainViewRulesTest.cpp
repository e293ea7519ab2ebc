// The main window's sizes and texts as plain functions.
#include "AppTestSupport.h"

#include "app/kit/Direction.h"
#include "app/window/LayoutGeometry.h"
#include "app/window/MainView.h"
#include "app/window/OrientationChooser.h"
#include "app/window/StatusPills.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::window;

namespace {
const kit::SpaceTokens& space() {
    return kit::Direction::departures().space;
}
} // namespace

class MainViewRulesTest : public QObject {
    Q_OBJECT
private slots:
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
        QCOMPARE(boardGeometry(1440, 2000, CanvasID::landscape, false, false, 3, space()).panelH, 340.0);
        // Side by side only for a vertical canvas without studio mode and with room.
        QVERIFY(boardGeometry(1800, 900, CanvasID::vertical, false, true, 0, space()).sideBySide);
        QVERIFY(!boardGeometry(1800, 900, CanvasID::vertical, true, true, 0, space()).sideBySide);
        QVERIFY(!boardGeometry(1800, 900, CanvasID::landscape, false, true, 0, space()).sideBySide);
        QVERIFY(!boardGeometry(700, 900, CanvasID::vertical, false, true, 0, space()).sideBySide);
    }

    void mixerRows_data() {
        QTest::addColumn<int>("sources");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("height");
        QTest::newRow("none") << 0 << 4 << 64.0;
        QTest::newRow("one: k 2") << 1 << 4 << 2 * 44.0 + 44 + 4;
        QTest::newRow("ten, 4 rows") << 10 << 4 << 232.0;
        QTest::newRow("ten, 12 rows: k 11") << 10 << 12 << 11 * 44.0 + 44 + 40;
    }

    void mixerRows() {
        QFETCH(int, sources);
        QFETCH(int, rows);
        QFETCH(double, height);
        QCOMPARE(mixerHeightEstimate(sources, rows, space()), height);
    }

    void marquee() {
        QCOMPARE(marqueeGeometry(1440, 900, 0, space()).bottomH, 200.0);
        QCOMPARE(marqueeGeometry(1440, 900, 20, space()).bottomH, 264.0);
        QCOMPARE(marqueeGeometry(1440, 300, 0, space()).stageH, 160.0);
        QCOMPARE(marqueeGeometry(1000, 900, 0, space()).chooserW, std::floor((1000 - 48) * 0.55));
        QCOMPARE(marqueeStatusText(std::string("Main"), CanvasID::landscape, false, 2, 1, false),
                 std::string("Main · Landscape · 1 of 2 ready"));
        QCOMPARE(marqueeStatusText(std::string("Main"), CanvasID::vertical, true, 2, 0, false),
                 std::string("Main · Portrait · live on 2"));
        QCOMPARE(marqueeStatusText(std::nullopt, CanvasID::landscape, false, 0, 0, false),
                 std::string("Scene · Landscape · add a destination"));
        QCOMPARE(marqueeStatusText(std::string("Main"), CanvasID::landscape, false, 2, 1, true),
                 std::string("MAIN · LANDSCAPE · 1 OF 2 READY"));
    }

    void rail() {
        QCOMPARE(railGeometry(1000, "destinations").panelW, 320.0);
        QCOMPARE(railGeometry(2000, "destinations").panelW, 380.0);
        QCOMPARE(railGeometry(1200, "audio").panelW, 324.0);
        RailGeometry closed = railGeometry(1440, "");
        QCOMPARE(closed.panelW, 0.0);
        QCOMPARE(closed.stageW, 1440.0 - 92);
        // An unknown value reserves the width and shows no panel.
        RailGeometry unknown = railGeometry(1440, "mixer");
        QVERIFY(!unknown.panel);
        QCOMPARE(unknown.panelW, 380.0);
        QVERIFY(railPanelFromString("destinations") == RailPanel::destinations);
        QCOMPARE(title(RailPanel::destinations), std::string_view("Platforms"));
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
        QVERIFY(opensOnboarding(false, std::nullopt, false, false));
        QVERIFY(!opensOnboarding(true, std::string("onboarding"), false, false));
        QVERIFY(!opensOnboarding(false, std::nullopt, true, false));
        QVERIFY(!opensOnboarding(false, std::nullopt, false, true));
        QVERIFY(opensOnboarding(false, std::string("onboarding"), true, true));
        QVERIFY(!opensOnboarding(false, std::string("settingsAudio"), false, false));
    }

    void pills() {
        OnAirState offAir;
        QVERIFY(onAirPills(offAir).offAir);
        OnAirState fake;
        fake.live = true;
        fake.liveSince = QDateTime::currentDateTimeUtc().addSecs(-3725);
        OnAirPills shown = onAirPills(fake);
        QVERIFY(shown.live && !shown.offAir && !shown.recording);
        OnAirState recording;
        recording.recordingSince = QDateTime::currentDateTimeUtc();
        shown = onAirPills(recording);
        QVERIFY(shown.recording && !shown.offAir && !shown.live);
        QCOMPARE(recordingTimerText(312), QStringLiteral("0:05:12"));
        QCOMPARE(recordingTimerText(3725), QStringLiteral("1:02:05"));
    }

    void chooserTexts() {
        QCOMPARE(orientationHelp(CanvasID::vertical, std::nullopt, false),
                 QStringLiteral("Stream, preview and record in portrait (9:16)"));
        QCOMPARE(orientationHelp(CanvasID::vertical, std::string("You’re live in Landscape."), false),
                 QStringLiteral("You’re live in Landscape."));
        QCOMPARE(orientationHelp(CanvasID::landscape, std::string("refused"), true),
                 QStringLiteral("Stream, preview and record in landscape (16:9)"));
        QCOMPARE(stageCaption(std::string("Main"), CanvasID::vertical), QStringLiteral("Main · 9:16"));
    }
};

DIVEZUZ_APP_SUITE(MainViewRulesTest);
#include "MainViewRulesTest.moc"
