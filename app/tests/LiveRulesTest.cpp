// What the going-live views decide without a window: fake-live fixtures, row order and status, the
// rate line, the Go Live button and checklist titles, notices and the toast's lifetime, the editor's
// paste split, focus and test texts, and the summary's formats.
#include "AppTestSupport.h"

#include "app/live/DebugFixtures.h"
#include "app/live/LiveRules.h"
#include "app/live/ToastLifetime.h"

#include "platform/dispatch/VirtualMainQueue.h"

#include <QTest>

#include <limits>
#include <map>

using namespace divezuz;
using namespace divezuz::live;

namespace {

Destination make(Platform platform, std::string name, bool enabled = true) {
    return Destination(Uuid::random(), platform, std::move(name), std::nullopt, enabled);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

OutputStats stats(double kbps, double kbps10s, std::optional<int> limit) {
    OutputStats s("id", "Out", "custom");
    s.state = OutputState::live();
    s.bitrateKbps = kbps;
    s.bitrate10sKbps = kbps10s;
    s.limitKbps = limit;
    return s;
}

} // namespace

class LiveRulesTest : public QObject {
    Q_OBJECT
private slots:
    void fakeLiveFixtures() {
        std::vector<Destination> list;
        for (int i = 0; i < 3; ++i) {
            list.push_back(make(Platform::twitch, "T" + std::to_string(i)));
        }
        list.push_back(make(Platform::youtube, "Off", false));
        list.push_back(make(Platform::instagram, "Portrait only"));
        for (int i = 3; i < 6; ++i) {
            list.push_back(make(Platform::custom, "C" + std::to_string(i)));
        }
        auto records = DebugFixtures::fakeOutputStats(list, CanvasID::landscape);
        QCOMPARE(records.size(), std::size_t(6));
        // Positions count only the destinations that get a record: the disabled and the portrait-only
        // one take none.
        QCOMPARE(q(records[3].name), QStringLiteral("C3"));
        QCOMPARE(records[2].state, OutputState::congested());
        QCOMPARE(records[2].droppedPercent, 4.2);
        QCOMPARE(records[3].state, OutputState::reconnecting(2, 2.0));
        QCOMPARE(records[3].reconnects, 2);
        QCOMPARE(q(records[4].lastError.value_or("")),
                 QStringLiteral("Rejected by server (NetStream.Publish.BadName): key expired"));
        // The sixth takes the first row again.
        QCOMPARE(records[5].state, OutputState::live());
        QCOMPARE(records[5].bitrateKbps, 5470.0);
        QCOMPARE(records[5].bitrate10sKbps, 5470.0);
        QCOMPARE(records[5].limitKbps, std::optional<int>(50000));
        QCOMPARE(records[0].limitKbps, std::optional<int>(6000));
        QCOMPARE(records[0].uptimeSeconds, 3725.0);
        QCOMPARE(q(records[0].id), QString::fromStdString(list[0].id.uuidString()));
        QVERIFY(DebugFixtures::fakeOutputStats(list, CanvasID::landscape) == records);
        // In portrait the Instagram destination streams, and takes position 3.
        auto portrait = DebugFixtures::fakeOutputStats(list, CanvasID::vertical);
        QCOMPARE(q(portrait[3].name), QStringLiteral("Portrait only"));
    }

    void rowOrderAndCount() {
        // A: enabled, refuses landscape; B: disabled; C and D: enabled, take it.
        std::vector<Destination> list{make(Platform::instagram, "A"), make(Platform::twitch, "B", false),
                                      make(Platform::youtube, "C"), make(Platform::custom, "D")};
        QCOMPARE(rowOrder(list, CanvasID::landscape), (std::vector<std::size_t>{2, 3, 0, 1}));
        QCOMPARE(q(onCount(list, CanvasID::landscape).value_or("")), QStringLiteral("2 of 4 on"));
        // A disabled destination that refuses the orientation sorts with the disabled ones.
        list[0].enabled = false;
        QCOMPARE(rowOrder(list, CanvasID::landscape), (std::vector<std::size_t>{2, 3, 0, 1}));
        QVERIFY(!onCount({}, CanvasID::landscape));

        // Rows in view keep the order shown when a row is switched; any other list is regrouped.
        list[0].enabled = true;
        const std::vector<Uuid> shown{list[2].id, list[0].id, list[3].id, list[1].id};
        list[1].enabled = true;
        QCOMPARE(keptRowOrder(list, CanvasID::landscape, shown), (std::vector<std::size_t>{2, 0, 3, 1}));
        QCOMPARE(keptRowOrder(list, CanvasID::landscape, {list[2].id, list[0].id, list[3].id}),
                 rowOrder(list, CanvasID::landscape));
        QCOMPARE(
            keptRowOrder(list, CanvasID::landscape, {list[2].id, list[0].id, list[3].id, Uuid::random()}),
            rowOrder(list, CanvasID::landscape));
        QCOMPARE(keptRowOrder(list, CanvasID::landscape, {list[2].id, list[2].id, list[3].id, list[1].id}),
                 rowOrder(list, CanvasID::landscape));
    }

    void rowStatusBySituation_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("liveView");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("spoken");
        using K = RowStatus::Kind;
        using S = Destination::SetupStep;
        QTest::newRow("live") << true << true << int(S::ready) << true << true << int(K::liveView) << ""
                              << true << "Main: LIVE";
        QTest::newRow("fake live: no menu") << true << true << int(S::ready) << true << false
                                            << int(K::liveView) << "" << false << "Main: LIVE";
        QTest::newRow("off for landscape")
            << true << false << int(S::ready) << false << false << int(K::offForOrientation)
            << "Off for landscape" << false << "Main: off in landscape";
        QTest::newRow("ready") << true << true << int(S::ready) << false << false << int(K::ready) << "Ready"
                               << false << "Main: ready";
        QTest::newRow("no key") << true << true << int(S::addKey) << false << false << int(K::step)
                                << "Add stream key" << false << "Main: add stream key";
        QTest::newRow("plain rtmp") << true << true << int(S::useSecureURL) << false << false << int(K::step)
                                    << "Use rtmps:// address" << false << "Main: use rtmps:// address";
        QTest::newRow("stale key") << true << true << int(S::freshKey) << false << false << int(K::step)
                                   << "Paste new key" << false << "Main: paste new key";
        QTest::newRow("switched off, refuses too") << false << false << int(S::addKey) << false << false
                                                   << int(K::notUsed) << "" << false << "Main: not used";
    }

    void rowStatusBySituation() {
        QFETCH(bool, enabled);
        QFETCH(bool, accepts);
        QFETCH(int, step);
        QFETCH(bool, liveView);
        QFETCH(bool, live);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, menu);
        QFETCH(QString, spoken);
        RowSituation s;
        s.name = "Main";
        s.enabled = enabled;
        s.accepts = accepts;
        s.step = static_cast<Destination::SetupStep>(step);
        if (liveView) {
            s.liveState = OutputState::live();
        }
        s.live = live;
        RowStatus status = rowStatus(s);
        QCOMPARE(int(status.kind), kind);
        QCOMPARE(q(status.text), text);
        QCOMPARE(status.actionsMenu, menu);
        QCOMPARE(q(status.accessibleName), spoken);
        QCOMPARE(status.controlsEnabled, !live);
        // The switch shows on every row but a live output's, "Ready" ones included.
        QCOMPARE(status.useSwitch, !liveView);
    }

    void rowStatusWhileTheKeyringIsAsked() {
        // A key not read while the keyring's prompt is up waits for its answer, with no step to take; once
        // the keyring stayed locked, the step is to unlock it; a key read is ready whatever the keyring does.
        const struct {
            Destination::SetupStep step;
            bool waiting, locked;
            RowStatus::Kind kind;
            const char* text;
            const char* spoken;
        } cases[] = {
            {Destination::SetupStep::addKey, true, false, RowStatus::Kind::waiting,
             "Waiting for the keyring to be unlocked", "Main: waiting for the keyring to be unlocked"},
            {Destination::SetupStep::addKey, true, true, RowStatus::Kind::waiting,
             "Waiting for the keyring to be unlocked", "Main: waiting for the keyring to be unlocked"},
            {Destination::SetupStep::addKey, false, true, RowStatus::Kind::step, "Unlock Keyring",
             "Main: the keyring is locked"},
            {Destination::SetupStep::ready, true, false, RowStatus::Kind::ready, "Ready", "Main: ready"},
        };
        for (const auto& c : cases) {
            RowSituation s;
            s.name = "Main";
            s.step = c.step;
            s.keysWaiting = c.waiting;
            s.keysLocked = c.locked;
            const RowStatus status = rowStatus(s);
            QCOMPARE(int(status.kind), int(c.kind));
            QCOMPARE(q(status.text), QString::fromUtf8(c.text));
            QCOMPARE(q(status.accessibleName), QString::fromUtf8(c.spoken));
        }
    }

    void liveViewAndMenu() {
        OutputStats idle("id", "Out", "custom");
        QVERIFY(!isLiveView(idle, true, false));
        QVERIFY(!isLiveView(std::nullopt, true, true));
        OutputStats live = stats(1000, 1000, std::nullopt);
        QVERIFY(isLiveView(live, false, true));
        QVERIFY(!isLiveView(live, false, false));
        QCOMPARE(liveMenuAction(OutputState::stopped()), std::string_view("Start again"));
        QCOMPARE(liveMenuAction(OutputState::reconnecting(1, 1)), std::string_view("Stop this destination"));
    }

    void liveLine_data() {
        QTest::addColumn<double>("kbps");
        QTest::addColumn<double>("kbps10s");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bar");
        QTest::newRow("no limit") << 5470.0 << 5470.0 << -1 << "5.5 Mb/s" << false;
        QTest::newRow("limit 0") << 5470.0 << 5470.0 << 0 << "5.5 Mb/s" << false;
        QTest::newRow("limit 50,000") << 5470.0 << 5470.0 << 50000 << "5.5 Mb/s" << false;
        QTest::newRow("limit 49,999") << 5470.0 << 5470.0 << 49999 << "5.5 of 50.0 Mb/s" << true;
        QTest::newRow("Twitch") << 5470.0 << 5940.0 << 6000 << "5.9 of 6.0 Mb/s" << true;
        QTest::newRow("10 s rate 0: the current rate") << 3000.0 << 0.0 << 6000 << "3.0 of 6.0 Mb/s" << true;
    }

    void liveLine() {
        QFETCH(double, kbps);
        QFETCH(double, kbps10s);
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(bool, bar);
        LiveLineLook look =
            liveLineLook(stats(kbps, kbps10s, limit < 0 ? std::nullopt : std::optional(limit)));
        QCOMPARE(q(look.text), text);
        QCOMPARE(look.capKbps.has_value(), bar);
        QCOMPARE(look.sentKbps, kbps10s > 0 ? kbps10s : kbps);
        QVERIFY(!look.dropped);
    }

    void bitrateBarAndDrops() {
        QCOMPARE(bitrateFill(5940, 6000).fraction, 0.99);
        QVERIFY(bitrateFill(5940, 6000).warn);
        QVERIFY(!bitrateFill(5880, 6000).warn);
        QCOMPARE(bitrateFill(9000, 6000).fraction, 1.0);
        QCOMPARE(bitrateFill(-5, 6000).fraction, 0.0);
        OutputStats dropping = stats(3900, 3900, 6000);
        dropping.droppedFrames = 12;
        dropping.droppedPercent = 4.2;
        QCOMPARE(q(liveLineLook(dropping).dropped.value_or("")), QStringLiteral("4.2% dropped"));
    }

    void waitingForVideo() {
        // Connected for a while without a key frame: nothing is sent, and the row says why.
        OutputStats waiting = stats(0, 0, 6000);
        waiting.uptimeSeconds = OutputStats::waitingForVideoSeconds;
        LiveLineLook look = liveLineLook(waiting);
        QCOMPARE(q(look.text), QStringLiteral("Waiting for video"));
        QVERIFY(look.waiting);
        QVERIFY(!look.capKbps);
        QVERIFY(waiting.health() == Health::yellow);
        // Just connected, already sending, or not live: the usual line.
        OutputStats fresh = waiting;
        fresh.uptimeSeconds = 1;
        OutputStats sending = waiting;
        sending.epochSeconds = 12.0;
        OutputStats reconnecting = waiting;
        reconnecting.state = OutputState::reconnecting(1, 2.0);
        for (const OutputStats& s : {fresh, sending, reconnecting}) {
            QVERIFY(!liveLineLook(s).waiting);
            QVERIFY(!s.isWaitingForVideo());
        }
        QCOMPARE(q(liveLineLook(sending).text), QStringLiteral("0.0 of 6.0 Mb/s"));
    }

    void fitLine() {
        QCOMPARE(
            q(fitTooltip(OrientationSupport::unsupported("Kick rejects taller video"), CanvasID::vertical)),
            QStringLiteral("Not supported for portrait: Kick rejects taller video"));
        QCOMPARE(fitWord(OrientationFit::recommended), std::string_view("Recommended"));
    }

    void goLiveButton_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("fake");
        QTest::addColumn<int>("eligible");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("updateOk");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tooltip");
        int land = int(CanvasID::landscape);
        int port = int(CanvasID::vertical);
        QTest::newRow("one") << false << false << 1 << false << true << land << "Go Live in Landscape" << true
                             << "Start streaming to 1 destination (Ctrl+L)";
        QTest::newRow("two") << false << false << 2 << false << true << port << "Go Live in Portrait" << true
                             << "Start streaming to 2 destinations (Ctrl+L)";
        QTest::newRow("nothing to send")
            << false << false << 0 << false << true << port << "Go Live in Portrait" << false
            << "Add a platform that takes portrait first";
        QTest::newRow("recording only")
            << false << false << 0 << true << true << land << "Go Live in Landscape" << true
            << "Add a platform that takes landscape first";
        QTest::newRow("update required")
            << false << false << 2 << true << false << land << "Go Live in Landscape" << false
            << "Update Divezuz to go live again";
        QTest::newRow("live") << true << false << 2 << false << false << land << "End Stream" << true
                              << "Stop every destination (Ctrl+Shift+.)";
        QTest::newRow("fake live") << false << true << 0 << false << true << land << "End Stream" << true
                                   << "Stop every destination (Ctrl+Shift+.)";
    }

    void goLiveButton() {
        QFETCH(bool, live);
        QFETCH(bool, fake);
        QFETCH(int, eligible);
        QFETCH(bool, recording);
        QFETCH(bool, updateOk);
        QFETCH(int, orientation);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        QFETCH(QString, tooltip);
        GoLiveLook look = goLiveLook({live, fake, eligible, recording, updateOk, CanvasID(orientation)});
        QCOMPARE(q(look.label), label);
        QCOMPARE(look.enabled, enabled);
        QCOMPARE(q(look.tooltip), tooltip);
        QCOMPARE(look.stopMode, live || fake);
    }

    void checklist() {
        using L = ChecklistItem::Level;
        QVERIFY(!checklistBlocks({{"a", "A", "", L::ok}, {"w", "W", "", L::warn}}));
        QVERIFY(checklistBlocks({{"a", "A", "", L::ok}, {"b", "B", "", L::ok}, {"x", "X", "", L::block}}));

        std::vector<Destination> list{make(Platform::custom, "One"), make(Platform::custom, "Two"),
                                      make(Platform::custom, "Three"),
                                      make(Platform::kick, "Landscape only")};
        for (auto& d : list) {
            d.serverURL = "rtmp://127.0.0.1/live";
        }
        std::map<Uuid, std::string> keys{{list[0].id, "k0"}, {list[1].id, "k1"}};
        auto key = [&](const Uuid& id) -> std::optional<std::string> {
            auto it = keys.find(id);
            return it == keys.end() ? std::nullopt : std::optional(it->second);
        };
        ChecklistCounts three = checklistCounts({list[0], list[1], list[2]}, key, CanvasID::landscape);
        QCOMPARE(three.accepted, 3);
        QCOMPARE(three.ready, 2);
        QCOMPARE(q(checklistGoLiveTitle(three)), QStringLiteral("Go Live (2 of 3)"));
        QVERIFY(checklistGoLiveEnabled(true, three.ready, false));
        // One destination without a key: disabled unless recording starts anyway.
        ChecklistCounts one = checklistCounts({list[2]}, key, CanvasID::landscape);
        QCOMPARE(q(checklistGoLiveTitle(one)), QStringLiteral("Go Live (0 of 1)"));
        QVERIFY(!checklistGoLiveEnabled(true, one.ready, false));
        QVERIFY(checklistGoLiveEnabled(true, one.ready, true));
        // Nothing enabled: both counts are 0.
        ChecklistCounts none = checklistCounts({}, key, CanvasID::landscape);
        QCOMPARE(q(checklistGoLiveTitle(none)), QStringLiteral("Go Live"));
        QVERIFY(!checklistGoLiveEnabled(true, 0, false));
        // A platform that refuses the orientation counts in neither number.
        ChecklistCounts portrait = checklistCounts(list, key, CanvasID::vertical);
        QCOMPARE(portrait.accepted, 3);
    }

    void notices_data() {
        QTest::addColumn<bool>("toast");
        QTest::addColumn<int>("disk");
        QTest::addColumn<int>("eligible");
        QTest::addColumn<bool>("live");
        QTest::addColumn<double>("measured");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("behind");
        const QString behindText = QStringLiteral("Drawing 1080p30 takes 72 ms a frame here.");
        int ok = int(DiskStatus::Kind::ok);
        int warn = int(DiskStatus::Kind::warn);
        int stop = int(DiskStatus::Kind::stop);
        QTest::newRow("toast hides the disk warning")
            << true << warn << 1 << false << -1.0 << "Replay saved: clip.mp4" << true;
        QTest::newRow("disk hides the upload")
            << false << warn << 1 << false << -1.0 << "Disk: 42 min of recording left" << false;
        QTest::newRow("disk stop shows no disk notice")
            << false << stop << 1 << false << -1.0 << "Needs 7.2 Mb/s of upload" << false;
        QTest::newRow("with a speed test")
            << false << ok << 1 << false << 48.6 << "Needs 7.2 Mb/s of upload \u00B7 you have 49" << false;
        QTest::newRow("nothing eligible") << false << ok << 0 << false << 48.6 << "" << false;
        QTest::newRow("live") << false << ok << 2 << true << -1.0 << "" << false;
        QTest::newRow("disk hides a stage behind")
            << false << warn << 1 << true << -1.0 << "Disk: 42 min of recording left" << true;
        QTest::newRow("a stage behind while live") << false << ok << 1 << true << -1.0 << behindText << true;
        QTest::newRow("a stage behind hides the upload")
            << false << ok << 1 << false << -1.0 << behindText << true;
    }

    void notices() {
        QFETCH(bool, toast);
        QFETCH(int, disk);
        QFETCH(int, eligible);
        QFETCH(bool, live);
        QFETCH(double, measured);
        QFETCH(QString, text);
        QFETCH(bool, behind);
        NoticeInput in;
        if (behind) {
            in.pace = "Drawing 1080p30 takes 72 ms a frame here.";
        }
        if (toast) {
            in.toast = "Replay saved: clip.mp4";
        }
        in.disk = DiskStatus{DiskStatus::Kind(disk), 42};
        in.eligible = eligible;
        in.live = live;
        in.neededMbps = 7.2;
        if (measured >= 0) {
            in.measuredMbps = measured;
        }
        auto shown = notice(in);
        QCOMPARE(q(shown ? shown->text : std::string()), text);
        in.fakeLive = true;
        in.live = false;
        auto fake = notice(in);
        QVERIFY(!fake || fake->kind != Notice::Kind::upload);
    }

    void minutesLeft() {
        QCOMPARE(q(formatMinutesLeft(42.4)), QStringLiteral("42 min"));
        QCOMPARE(q(formatMinutesLeft(119.4)), QStringLiteral("119 min"));
        QCOMPARE(q(formatMinutesLeft(150)), QStringLiteral("2 h"));
        QCOMPARE(q(formatMinutesLeft(std::numeric_limits<double>::infinity())), QStringLiteral("\u2014"));
    }

    void toastLifetime() {
        using namespace std::chrono_literals;
        VirtualMainQueue queue;
        std::optional<std::string> toast;
        ToastLifetime lifetime(
            queue, [&] { return toast; }, [&] { toast.reset(); });
        auto arrive = [&](std::string text) {
            toast = std::move(text);
            lifetime.showing(toast);
        };
        arrive("first");
        queue.advance(3s);
        QCOMPARE(q(toast.value_or("")), QStringLiteral("first"));
        // A second toast 3 s later keeps its own full 5 s.
        arrive("second");
        queue.advance(4900ms);
        QCOMPARE(q(toast.value_or("")), QStringLiteral("second"));
        queue.advance(100ms);
        QVERIFY(!toast);
        lifetime.showing(toast);

        // The line leaving the screen takes its toast with it; a newer toast is left alone.
        arrive("third");
        queue.advance(1s);
        lifetime.showing(std::nullopt);
        QVERIFY(!toast);
        arrive("fourth");
        toast = "fifth"; // replaced by the model before the line looked again
        lifetime.showing(std::nullopt);
        QCOMPARE(q(toast.value_or("")), QStringLiteral("fifth"));
        QCOMPARE(queue.pendingCount(), std::size_t(0));
    }

    void pasteSplit_data() {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("intoKey");
        QTest::addColumn<QString>("wantServer");
        QTest::addColumn<QString>("wantKey");
        int twitch = int(Platform::twitch);
        int custom = int(Platform::custom);
        QString full = QStringLiteral("rtmp://live.twitch.tv/app/live_123_abc");
        QTest::newRow("Twitch, into the server field")
            << twitch << full << "" << false << "rtmp://live.twitch.tv/app"
            << "live_123_abc";
        QTest::newRow("Twitch, into the key field")
            << twitch << "" << full << true << "rtmp://live.twitch.tv/app"
            << "live_123_abc";
        QTest::newRow("query kept in the key") << twitch << "rtmp://h/app/key?bandwidth=1"
                                               << "" << false << "rtmp://h/app"
                                               << "key?bandwidth=1";
        QTest::newRow("custom, no key yet") << custom << "rtmp://h/a/b/c"
                                            << "" << false << "rtmp://h/a/b"
                                            << "c";
        QTest::newRow("custom, key typed: kept whole") << custom << "rtmp://h/a/b/c"
                                                       << "mine" << false << "rtmp://h/a/b/c"
                                                       << "mine";
        QTest::newRow("no key part") << twitch << "rtmp://live.twitch.tv/app"
                                     << "" << false << "rtmp://live.twitch.tv/app"
                                     << "";
    }

    void pasteSplit() {
        QFETCH(int, platform);
        QFETCH(QString, server);
        QFETCH(QString, key);
        QFETCH(bool, intoKey);
        QFETCH(QString, wantServer);
        QFETCH(QString, wantKey);
        KeyFields fields{server.toStdString(), key.toStdString()};
        KeyFields out = applyPaste(intoKey ? fields.key : fields.serverURL, fields, Platform(platform));
        QCOMPARE(q(out.serverURL), wantServer);
        QCOMPARE(q(out.key), wantKey);
    }

    void focusByStep() {
        using S = Destination::SetupStep;
        QCOMPARE(focusFor(S::addKey), std::optional(EditorField::key));
        QCOMPARE(focusFor(S::freshKey), std::optional(EditorField::key));
        QCOMPARE(focusFor(S::addServer), std::optional(EditorField::server));
        QCOMPARE(focusFor(S::useSecureURL), std::optional(EditorField::server));
        QVERIFY(!focusFor(S::ready));
    }

    void editorTexts() {
        QCOMPARE(q(testResultText("ingest.example", {42.0, std::nullopt}, true)),
                 QStringLiteral(
                     "Reached ingest.example in 42 ms (TLS). The key is only checked when you go live."));
        QCOMPARE(
            q(testResultText("127.0.0.1", {3.4, std::nullopt}, false)),
            QStringLiteral("Reached 127.0.0.1 in 3 ms (TCP). The key is only checked when you go live."));
        QCOMPARE(q(testResultText("127.0.0.1", {std::nullopt, std::string("timed out")}, false)),
                 QStringLiteral("Could not reach 127.0.0.1: timed out"));
        QCOMPARE(q(testResultText("h", {}, false)), QStringLiteral("Could not reach h: unknown error"));
        // Only a certificate failure at an address whose certificate is not trusted points at the test
        // servers.
        const IngestProbeResult unverified{std::nullopt,
                                           std::string("TLS failed: certificate verify failed")};
        QVERIFY(q(testResultText("127.0.0.1", unverified, true, true))
                    .endsWith(QStringLiteral("Add Test Destinations has found them.")));
        QCOMPARE(q(testResultText("127.0.0.1", unverified, true, false)),
                 QStringLiteral("Could not reach 127.0.0.1: TLS failed: certificate verify failed"));
        QCOMPARE(q(testResultText("127.0.0.1", {std::nullopt, std::string("timed out")}, true, true)),
                 QStringLiteral("Could not reach 127.0.0.1: timed out"));
        QCOMPARE(q(problemRow("Stream key is missing").text),
                 QStringLiteral("Next: paste the stream key above"));
        QVERIFY(!problemRow("Kick needs an rtmps:// URL").nextStep);
        QCOMPARE(q(audioTrackTitle(1)), QStringLiteral("Track 1 (program mix)"));
        QCOMPARE(q(audioBitrateTitle(0, 160)), QStringLiteral("Default (160 kb/s)"));
        QCOMPARE(q(audioBitrateTitle(320, 160)), QStringLiteral("AAC 320 kb/s"));
        QVERIFY(isOpenableLink("https://dashboard.twitch.tv/settings/stream"));
        QVERIFY(!isOpenableLink("http://example.com"));
        QVERIFY(!isOpenableLink("file:///etc/passwd"));
    }

    void summaryFormats() {
        QCOMPARE(q(summaryTitle(59.9)), QStringLiteral("Stream ended \u00B7 00:59"));
        QCOMPARE(q(summaryTitle(3725)), QStringLiteral("Stream ended \u00B7 1:02:05"));
        // The whole stream's average, not the last state's rate: an output that ended reconnecting
        // has a 10 s rate of 0.
        QCOMPARE(q(summaryAverage(14'250'000, 60)), QStringLiteral("1.9 Mb/s"));
        QCOMPARE(q(summaryAverage(6000, 0.06)), QStringLiteral("0.8 Mb/s"));
        QCOMPARE(q(summaryAverage(1000, 0)), QStringLiteral("0.0 Mb/s"));
        QCOMPARE(q(summaryTitle(59.9, true)), QStringLiteral("Recording ended \u00B7 00:59"));
        QCOMPARE(q(summaryDropped(12, 0.4)), QStringLiteral("12 (0.4%)"));
        QCOMPARE(q(summaryDropped(0, 0)), QStringLiteral("0 (0.0%)"));
        // The share is of the frames the encode was given, skipped ones included.
        QCOMPARE(
            q(summarySkipped(1909, 17571)),
            QStringLiteral("Skipped before sending: 1909 of 19480 frames (9.8%), never seen by viewers"));
        QCOMPARE(q(summarySkipped(0, 300)), QStringLiteral("Skipped before sending: none"));
        QCOMPARE(
            q(summarySkipped(3, 0, "H.264 1280x720")),
            QStringLiteral("H.264 1280x720: skipped before sending: 3 of 3 frames (100.0%), never seen by "
                           "viewers"));
        QCOMPARE(q(OutputState::reconnecting(2, 2.0).label()), QStringLiteral("Retry 2"));
    }
};

DIVEZUZ_APP_SUITE(LiveRulesTest);
#include "LiveRulesTest.moc"
