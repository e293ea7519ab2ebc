// What the live pieces say while nothing is sent yet: a recording waiting for its first key frame and
// a destination connected but waiting for video, on a real X server.
#include "AppTestSupport.h"

#include "app/live/BitrateBar.h"
#include "app/live/LiveLine.h"
#include "app/window/StatusPills.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

using namespace divezuz;

// Puts live widgets side by side in a plain window, one waiting for video and one running, and
// compares what they say. No engine or model runs: the states are handed in through setState and
// setStats, so the only difference within a pair is what the test changes between those calls. The
// window is shown before widths and visibility are read, since both depend on a finished layout.
class LiveStateIntegration : public QObject {
    Q_OBJECT
private slots:
    void recordingWaitingForAKeyFrameCountsNoTime() {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* waiting = new window::RecPill(1.0, &window);
        auto* running = new window::RecPill(1.0, &window);
        row->addWidget(waiting);
        row->addWidget(running);
        // 65 seconds ago reads as 0:01:05. The check below stops at "0:01:0", so it still holds
        // when the window takes a few seconds to appear, up to 0:01:09.
        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-65);
        waiting->setState(since, false, true);
        running->setState(since, false, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(waiting->text(), QStringLiteral("REC waiting for key frame"));
        QCOMPARE(waiting->accessibleName(), QStringLiteral("Recording, waiting for key frame"));
        // The longer waiting text must get its full size hint from the row, or it would be cut
        // off.
        QVERIFY(waiting->width() >= waiting->sizeHint().width());
        QVERIFY(running->text().startsWith(QStringLiteral("REC 0:01:0")));
        apptest::saveScreenshot(window, QStringLiteral("live-rec-waiting-for-key-frame"));
        // Paused wins over waiting.
        waiting->setState(since, true, true);
        QCOMPARE(waiting->text(), QStringLiteral("PAUSED"));
    }

    void destinationWaitingForVideoSaysSo() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* waiting = new live::LiveLine(&window);
        auto* sending = new live::LiveLine(&window);
        column->addWidget(waiting);
        column->addWidget(sending);
        OutputStats stats("id", "Custom RTMP", "custom");
        stats.state = OutputState::live();
        stats.limitKbps = 6000;
        stats.uptimeSeconds = 5;
        waiting->setStats(stats);
        // An epoch and a ten-second rate are all that set the sending line apart from the waiting
        // one. 1900 of 6000 kbps then reads as 1.9 of 6.0 Mb/s.
        stats.epochSeconds = 1.0;
        stats.bitrate10sKbps = 1900;
        sending->setStats(stats);
        window.resize(360, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(waiting->rateText(), QStringLiteral("Waiting for video"));
        QVERIFY(!waiting->bar()->isVisible());
        QCOMPARE(sending->rateText(), QStringLiteral("1.9 of 6.0 Mb/s"));
        QVERIFY(sending->bar()->isVisible());
        apptest::saveScreenshot(window, QStringLiteral("live-destination-waiting-for-video"));
    }
};

DIVEZUZ_APP_SUITE(LiveStateIntegration);
#include "LiveStateIntegration.moc"
