// The main road in the window, with the real model (CPU renderer) in a fresh folder against a private
// nginx-rtmp: add a platform, paste its address, test it, save, record when live, go live, stop and
// restart one destination, end the stream, read the summary and show the recording in a stand-in file
// manager on a private session bus. Then a second destination without key goes through the checklist.
// Before that, the fake-live mode shows six destinations.
#include "AppTestSupport.h"

#include "app/kit/AddDestinationGrid.h"
#include "app/kit/KitButton.h"
#include "app/kit/StatePill.h"
#include "app/live/DestinationEditor.h"
#include "app/live/DestinationList.h"
#include "app/live/GoLiveButton.h"
#include "app/live/GoLiveChecklist.h"
#include "app/live/LiveLine.h"
#include "app/live/LiveRules.h"
#include "app/live/NoticeLine.h"
#include "app/live/Popover.h"
#include "app/live/RecordToggle.h"
#include "app/live/SummarySheet.h"
#include "app/model/AppModel.h"
#include "app/model/UsageStatistics.h"
#include "app/shell/MenuShortcuts.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StatusPills.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Ports.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/XdgDirs.h"

#include <QToolButton>
#include <fstream>

#include <thread>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

/// The file manager's D-Bus face, answering on a private bus: it only remembers what it was asked to show.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown << uris; }
};

QRect unite(QWidget* a, QWidget* b) {
    return a->frameGeometry().united(b->frameGeometry()).adjusted(-8, -8, 8, 8);
}

Studio::Options studioOptions(const testing::TempDir& root, bool fakeLive) {
    std::filesystem::create_directories(root / "data");
    Settings small;
    small.encoding.landscape.width = 320;
    small.encoding.landscape.height = 180;
    small.encoding.landscape.fps = 30;
    small.encoding.landscape.bitrateKbps = 600;
    testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(small));
    Studio::Options options;
    options.launch.fresh = true;
    options.dataFolder = root / "data";
    if (fakeLive) {
        options.launch.fakeLive = "";
    }
    options.renderer = ImageContext::Renderer::cpu;
    return options;
}

/// The main window at a size that holds six rows, previews running.
bool showLarge(Studio& studio) {
    studio.mainWindow().resize(1440, 960);
    studio.previewHub().setAppActive(true);
    studio.show();
    return QTest::qWaitForWindowExposed(&studio.mainWindow());
}

kit::DestinationTile* tile(QWidget* in, Platform platform) {
    for (auto* t : in->findChildren<kit::DestinationTile*>()) {
        if (t->platform() == platform) {
            return t;
        }
    }
    return nullptr;
}

/// Answers the next modal message box named `name` with the button titled `button`, after a picture.
void answerModal(const QString& name, const QString& button, const QString& shot) {
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, name, button, shot] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != name || !box->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        QTest::qWait(200);
        apptest::saveScreenshot(*box, shot);
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
            }
        }
    });
    timer->start();
}

/// The one piece of type `T` the main view's layout placed.
template <class T> T* piece(window::MainView& view) {
    return view.findChild<T*>();
}

live::DestinationEditor* editorSheet(window::MainView& view) {
    return qobject_cast<live::DestinationEditor*>(view.sheet("destinationEditor"));
}

live::SummarySheet* summarySheet(window::MainView& view) {
    return qobject_cast<live::SummarySheet*>(view.sheet("sessionSummary"));
}

void pasteInto(QLineEdit* field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    field->selectAll();
    field->paste();
}

} // namespace

class GoLiveIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A private session bus: the file manager stand-in lives there, and nothing of the machine's.
        QVERIFY(testing::haveProgram("dbus-daemon"));
        bus_ = std::make_unique<testing::Process>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + (busDir_ / "bus").string()});
        for (int i = 0; i < 100 && !std::filesystem::exists(busDir_ / "bus"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QVERIFY(std::filesystem::exists(busDir_ / "bus"));
        QString address = QStringLiteral("unix:path=") + QString::fromStdString((busDir_ / "bus").string());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QDBusConnection standInBus = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
        QVERIFY(standInBus.isConnected());
        QVERIFY(standInBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager_,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(standInBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    void fakeLiveShowsSixDestinations() {
        testing::TempDir root;
        Studio studio(studioOptions(root, true));
        AppModel& m = studio.model();
        for (Platform p : {Platform::twitch, Platform::youtube, Platform::kick, Platform::custom,
                           Platform::facebook, Platform::twitch}) {
            m.addDestination(p);
        }
        Destination off = m.addDestination(Platform::instagram);
        QVERIFY(showLarge(studio));
        window::MainView& view = studio.mainView();
        live::DestinationList* list = piece<live::DestinationList>(view);
        QCOMPARE(list->rows().size(), std::size_t(7));
        QCOMPARE(list->countLabel()->text(), QStringLiteral("6 of 7 on"));
        QCOMPARE(piece<live::GoLiveButton>(view)->text(), QStringLiteral("End Stream"));
        // Fixture rows in order, the sixth like the first; no session, so no actions menu.
        const OutputState::Kind expected[] = {OutputState::Kind::live,      OutputState::Kind::live,
                                              OutputState::Kind::congested, OutputState::Kind::reconnecting,
                                              OutputState::Kind::failed,    OutputState::Kind::live};
        for (std::size_t i = 0; i < 6; ++i) {
            live::DestinationRow* row = list->rows()[i];
            QVERIFY(row->pill()->isVisible());
            QCOMPARE(int(row->pill()->state().kind()), int(expected[i]));
            QVERIFY(!row->actionsButton()->isVisible());
        }
        QCOMPARE(list->rows()[0]->liveLine()->rateText(), QStringLiteral("5.5 of 6.0 Mb/s"));
        QCOMPARE(list->rows()[3]->accessibleName(), QStringLiteral("Custom RTMP: Retry 2"));
        QCOMPARE(list->rows()[6]->destination().id, off.id);
        QCOMPARE(int(list->rows()[6]->status().kind), int(live::RowStatus::Kind::offForOrientation));
        QVERIFY(!piece<live::NoticeLine>(view)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(view.stage()->paintedFrames() > 2, 20000);
        apptest::saveScreenshot(studio.mainWindow(), QStringLiteral("golive-fake-live-six"));
    }

    void rowSwitchKeepsRowsInPlace() {
        testing::TempDir root;
        Studio studio(studioOptions(root, false));
        AppModel& m = studio.model();
        const Destination twitch = m.addDestination(Platform::twitch);
        const Destination youtube = m.addDestination(Platform::youtube);
        const Destination custom = m.addDestination(Platform::custom);
        m.setStreamKey("live_123456_abcdefghijkl", twitch.id);
        QVERIFY(showLarge(studio));
        window::MainView& view = studio.mainView();
        live::DestinationList* list = piece<live::DestinationList>(view);
        auto ids = [&] {
            std::vector<Uuid> out;
            for (live::DestinationRow* r : list->rows())
                out.push_back(r->destination().id);
            return out;
        };
        const std::vector<Uuid> grouped{twitch.id, youtube.id, custom.id};
        QCOMPARE(ids(), grouped);
        live::DestinationRow* ready = list->row(twitch.id);
        QTRY_COMPARE(int(ready->status().kind), int(live::RowStatus::Kind::ready));
        // Every row in use shows its switch, "Ready" and the set-up steps alike.
        for (live::DestinationRow* r : list->rows()) {
            QVERIFY(r->useSwitch()->isVisible());
            QVERIFY(r->useSwitch()->isChecked());
        }
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("golive-rows-switches"),
                            QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));

        // Off and on again from the row itself: the row stays where it was, under the pointer.
        const QRect place = ready->geometry();
        QTest::mouseClick(ready->useSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!m.destinations().front().enabled);
        QCOMPARE(int(ready->status().kind), int(live::RowStatus::Kind::notUsed));
        QVERIFY(!ready->useSwitch()->isChecked());
        QCOMPARE(ids(), grouped);
        QCOMPARE(list->row(twitch.id)->geometry(), place);
        QCOMPARE(list->countLabel()->text(), QStringLiteral("2 of 3 on"));
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("golive-rows-switched-off"),
                            QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));
        QTest::mouseClick(ready->useSwitch(), Qt::LeftButton);
        QTRY_VERIFY(m.destinations().front().enabled);
        QCOMPARE(int(ready->status().kind), int(live::RowStatus::Kind::ready));
        QCOMPARE(ids(), grouped);

        // Switched off and shown again: the unused row joins the others at the end.
        QTest::mouseClick(list->row(youtube.id)->useSwitch(), Qt::LeftButton);
        QTRY_VERIFY(!m.destinations()[1].enabled);
        QCOMPARE(ids(), grouped);
        list->hide();
        list->show();
        QCOMPARE(ids(), (std::vector<Uuid>{twitch.id, custom.id, youtube.id}));
    }

    void mainRoad() {
        testing::NginxRtmp nginx;
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        testing::TempDir root;
        // Usage statistics on (with the debug flag a development build needs), written as JSON Lines:
        // every sheet and popover below counts as a screen view.
        const auto statistics = xdg::stateHome() / "Divezuz" / "usage-statistics.jsonl";
        std::filesystem::remove(statistics);
        QVERIFY(UserDefaults().setBool(UsageStatistics::allowKey, true));
        Studio::Options options = studioOptions(root, false);
        options.launch.analyticsDebug = true;
        Studio studio(std::move(options));
        AppModel& m = studio.model();
        // The disk guard would warn on a machine with less than 10 GB free; this road checks the line stays
        // empty while live, whatever disk runs the test.
        m.setFreeSpaceOverride([] { return std::optional<std::int64_t>(500'000'000'000); });
        QVERIFY(showLarge(studio));
        window::MainView& view = studio.mainView();
        live::DestinationList* list = piece<live::DestinationList>(view);

        // Nothing yet: the empty card with the platforms, no count.
        QVERIFY(list->emptyCard()->isVisible());
        QVERIFY(!list->countLabel()->isVisible());
        QVERIFY(!piece<live::GoLiveButton>(view)->isActionEnabled());
        QCOMPARE(piece<live::GoLiveButton>(view)->toolTipText(),
                 QStringLiteral("Add a platform that takes landscape first"));
        QTRY_VERIFY_WITH_TIMEOUT(view.stage()->paintedFrames() > 2, 20000);
        apptest::saveScreenshot(studio.mainWindow(), QStringLiteral("golive-empty-list"));

        // Add → the popover → Custom → the editor on the new destination.
        QTest::mouseClick(list->addButton(), Qt::LeftButton);
        QTRY_VERIFY(list->addPopover() && list->addPopover()->isVisible());
        QTest::qWait(300);
        apptest::saveScreen(QStringLiteral("golive-add-popover"),
                            unite(&studio.mainWindow(), list->addPopover()));
        QTest::mouseClick(tile(list->addPopover(), Platform::custom), Qt::LeftButton);
        QTRY_VERIFY(editorSheet(view) && editorSheet(view)->isVisible());
        QVERIFY(!list->addPopover());
        live::DestinationEditor* editor = editorSheet(view);
        QCOMPARE(m.destinations().size(), std::size_t(1));
        QCOMPARE(editor->focusWidget(), editor->keyField());
        QCOMPARE(editor->keyField()->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->problemTexts(), (QStringList{QStringLiteral("Next: paste the server URL above"),
                                                      QStringLiteral("Next: paste the stream key above")}));
        QTest::qWait(300);
        apptest::saveScreenshot(*editor, QStringLiteral("golive-editor-empty"));

        // A full ingest address pasted into the server field fills both fields.
        QString server = QString::fromStdString(nginx.serverURL(false));
        pasteInto(editor->serverField(), server + QStringLiteral("/golive"));
        QCOMPARE(editor->serverField()->text(), server);
        QCOMPARE(editor->keyField()->text(), QStringLiteral("golive"));
        QVERIFY(editor->problemTexts().isEmpty());
        QTest::qWait(200);
        apptest::saveScreenshot(*editor, QStringLiteral("golive-editor-pasted"));

        // Test connection: a closed port, then the real one.
        std::uint16_t closed = testing::freeLoopbackPort();
        editor->serverField()->setText(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(closed));
        QTest::mouseClick(editor->testButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->testing(), 8000);
        QVERIFY2(editor->testResult().startsWith(QStringLiteral("Could not reach 127.0.0.1: ")),
                 qPrintable(editor->testResult()));
        // A local RTMPS server whose certificate the studio does not trust yet: the test says, as the
        // card does, how the test servers' certificate comes to be trusted.
        editor->serverField()->setText(QString::fromStdString(nginx.serverURL(true)));
        QTest::mouseClick(editor->testButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->testing(), 8000);
        QVERIFY2(editor->testResult().contains(QStringLiteral("certificate")) &&
                     editor->testResult().endsWith(QStringLiteral(
                         "The local test servers' certificate is trusted once Settings ▸ "
                         "Advanced ▸ Show developer tools ▸ Add Test Destinations has found them.")),
                 qPrintable(editor->testResult()));
        editor->serverField()->setText(server);
        QCOMPARE(editor->keyField()->text(), QStringLiteral("golive"));
        QTest::mouseClick(editor->testButton(), Qt::LeftButton);
        QVERIFY(editor->testing());
        QCOMPARE(editor->testButton()->text(), QStringLiteral("Testing\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->testing(), 8000);
        QVERIFY2(editor->testResult().contains(QRegularExpression(QStringLiteral(
                     "^Reached 127\\.0\\.0\\.1 in \\d+ ms \\(TCP\\)\\. The key is only checked"))),
                 qPrintable(editor->testResult()));
        QTest::qWait(200);
        apptest::saveScreenshot(*editor, QStringLiteral("golive-editor-tested"));

        // Save: the row is ready.
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!editorSheet(view));
        Destination first = m.destinations().front();
        QCOMPARE(m.keyStore().key(first.id), std::optional<std::string>("golive"));
        QVERIFY(first.keyUpdatedAt.has_value());
        live::DestinationRow* row = list->row(first.id);
        QVERIFY(row);
        QCOMPARE(int(row->status().kind), int(live::RowStatus::Kind::ready));
        QCOMPARE(row->accessibleName(), QStringLiteral("Custom RTMP: ready"));
        QCOMPARE(list->countLabel()->text(), QStringLiteral("1 of 1 on"));
        QCOMPARE(piece<live::GoLiveButton>(view)->toolTipText(),
                 QStringLiteral("Start streaming to 1 destination (%1)")
                     .arg(shortcutText(MenuCommand::goLiveOrStopAll)));
        QVERIFY(piece<live::NoticeLine>(view)->text().startsWith(QStringLiteral("Needs ")));

        // Record when live, then Go Live.
        piece<live::RecordToggle>(view)->whenLive()->click();
        QVERIFY(m.settings().recordingEnabled);
        QTest::mouseClick(piece<live::GoLiveButton>(view)->button(), Qt::LeftButton);
        QVERIFY2(m.isLive(), m.alertMessage().value_or("").c_str());
        QVERIFY(m.isRecording());
        QCOMPARE(piece<live::GoLiveButton>(view)->text(), QStringLiteral("End Stream"));
        QVERIFY(!piece<live::RecordToggle>(view)->whenLive()->isEnabled());
        QVERIFY(!list->addButton()->isEnabled());
        QVERIFY(view.badge()->shown().live);
        QVERIFY(view.badge()->shown().recording);
        QVERIFY2(!piece<live::NoticeLine>(view)->isVisible(),
                 qPrintable(piece<live::NoticeLine>(view)->text()));
        QRegularExpression rate(QStringLiteral("^(\\d+\\.\\d) Mb/s$"));
        QTRY_VERIFY_WITH_TIMEOUT(row->liveLine()->isVisible() &&
                                     row->pill()->state().kind() == OutputState::Kind::live &&
                                     rate.match(row->liveLine()->rateText()).hasMatch() &&
                                     rate.match(row->liveLine()->rateText()).captured(1).toDouble() > 0,
                                 5000);
        QCOMPARE(row->accessibleName(), QStringLiteral("Custom RTMP: LIVE"));
        QTest::qWait(500);
        apptest::saveScreenshot(studio.mainWindow(), QStringLiteral("golive-live-rows"));

        // One destination stopped and started again from its menu.
        QVERIFY(row->actionsButton()->isVisible());
        QCOMPARE(row->actionsMenu()->actions().first()->text(), QStringLiteral("Stop this destination"));
        row->actionsMenu()->actions().first()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(int(row->pill()->state().kind()), int(OutputState::Kind::stopped), 5000);
        QCOMPARE(row->accessibleName(), QStringLiteral("Custom RTMP: Stopped"));
        QCOMPARE(row->actionsMenu()->actions().first()->text(), QStringLiteral("Start again"));
        row->actionsMenu()->actions().first()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(int(row->pill()->state().kind()), int(OutputState::Kind::live), 8000);

        // End Stream asks first; Stop All ends it and the summary follows with the recording.
        answerModal(QStringLiteral("stopAll"), QStringLiteral("Stop All"),
                    QStringLiteral("golive-confirmation"));
        QTest::mouseClick(piece<live::GoLiveButton>(view)->button(), Qt::LeftButton);
        QTRY_VERIFY(!m.isLive());
        QTRY_VERIFY_WITH_TIMEOUT(summarySheet(view) && summarySheet(view)->isVisible(), 15000);
        live::SummarySheet* summary = summarySheet(view);
        QCOMPARE(summary->table()->rowCount(), 1);
        QCOMPARE(summary->table()->item(0, 0)->text(), QStringLiteral("Custom RTMP"));
        // The stream's own average, whatever state the output ended in.
        const OutputStats& ended = summary->summary().outputs.front();
        QVERIFY(ended.bytesSent > 0);
        QCOMPARE(summary->table()->item(0, 1)->text(),
                 QString::fromStdString(live::summaryAverage(ended.bytesSent, summary->summary().duration)));
        QVERIFY(summary->table()->item(0, 1)->text() != QStringLiteral("0.0 Mb/s"));
        // Beside what the output dropped, what the stream's encode skipped before sending.
        QCOMPARE(summary->summary().encoders.size(), std::size_t(1));
        const EncoderStats& encode = summary->summary().encoders.front();
        auto* skipped = summary->findChild<QLabel*>(QStringLiteral("encoderSkipped"));
        QVERIFY(skipped && skipped->isVisible());
        QCOMPARE(skipped->text(),
                 QString::fromStdString(live::summarySkipped(encode.droppedBeforeEncode, encode.framesIn)));
        QCOMPARE(summary->summary().recordings.size(), std::size_t(1));
        std::filesystem::path recording = summary->summary().recordings.front();
        QTest::qWait(300);
        apptest::saveScreenshot(*summary, QStringLiteral("golive-summary"));
        QPushButton* show = nullptr;
        for (auto* b : summary->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Show in File Manager")) {
                show = b;
            }
        }
        QVERIFY(show);
        show->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            fileManager_.shown,
            QStringList{QUrl::fromLocalFile(QString::fromStdString(recording.string())).toString()}, 5000);
        for (auto* b : summary->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Done")) {
                b->click();
            }
        }
        QTRY_VERIFY(!m.summary());

        // What the ingest received and what was recorded here are both H.264 with AAC.
        auto local = testing::probeMedia(recording);
        QVERIFY(local.ok && local.stream("video") && local.stream("audio"));
        QCOMPARE(QString::fromStdString(local.stream("video")->codec), QStringLiteral("h264"));
        QCOMPARE(QString::fromStdString(local.stream("audio")->codec), QStringLiteral("aac"));
        QTRY_VERIFY_WITH_TIMEOUT(!nginx.recordings("golive").empty(), 5000);
        nginx.stop();
        auto ingest = testing::probeMedia(nginx.recordings("golive").front());
        QVERIFY(ingest.ok && ingest.stream("video") && ingest.stream("audio"));
        QCOMPARE(QString::fromStdString(ingest.stream("video")->codec), QStringLiteral("h264"));
        QCOMPARE(QString::fromStdString(ingest.stream("audio")->codec), QStringLiteral("aac"));
        QVERIFY(nginx.restart());

        // A second destination with a server but no key: the Go Live button opens the checklist, which
        // streams to the ready one.
        list->showAdd();
        QTRY_VERIFY(list->addPopover() && list->addPopover()->isVisible());
        QTest::mouseClick(tile(list->addPopover(), Platform::custom), Qt::LeftButton);
        QTRY_VERIFY(editorSheet(view) && editorSheet(view)->isVisible());
        editor = editorSheet(view);
        editor->serverField()->setText(server);
        // A test still running when the sheet closes finds no sheet when it answers.
        QTest::mouseClick(editor->testButton(), Qt::LeftButton);
        QVERIFY(editor->testing());
        QPointer<live::DestinationEditor> closing(editor);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!editorSheet(view));
        // Gone before the loop runs again, so its probe's answer cannot come first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closing);
        // Probes answer in turn: once a later one has, the sheet's answer has found no sheet.
        bool answered = false;
        m.probeServer("127.0.0.1", nginx.rtmpPort(), false,
                      [&](const IngestProbeResult&) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        Destination second = m.destinations().back();
        QCOMPARE(QString::fromStdString(list->row(second.id)->status().text),
                 QStringLiteral("Add stream key"));
        QCOMPARE(list->countLabel()->text(), QStringLiteral("2 of 2 on"));
        m.updateSettings([](Settings& s) { s.recordingEnabled = false; });

        live::GoLiveButton* button = piece<live::GoLiveButton>(view);
        QTest::mouseClick(button->button(), Qt::LeftButton);
        QVERIFY(!m.isLive());
        QTRY_VERIFY(button->checklist() && button->checklistPopover()->isVisible());
        live::GoLiveChecklist* checklist = button->checklist();
        QCOMPARE(checklist->goLiveButton()->text(), QStringLiteral("Go Live (1 of 2)"));
        QVERIFY(checklist->goLiveButton()->isEnabled());
        QVERIFY(checklist->itemTitles().contains(QStringLiteral("Custom RTMP 2")));
        QTest::qWait(300);
        apptest::saveScreen(QStringLiteral("golive-checklist"),
                            unite(&studio.mainWindow(), button->checklistPopover()));
        QTest::mouseClick(checklist->goLiveButton(), Qt::LeftButton);
        QVERIFY2(m.isLive(), m.alertMessage().value_or("").c_str());
        QTRY_VERIFY(!button->checklistPopover());
        // The End Stream form takes over with its symbol and comes to rest after its fade.
        QTRY_VERIFY(button->stopMode());
        QCOMPARE(button->button()->symbol(), QStringLiteral("stop.fill"));
        QTRY_VERIFY(!button->isSwitching());
        QVERIFY(!button->button()->graphicsEffect());
        QTRY_VERIFY_WITH_TIMEOUT(m.outputStats(first.id).has_value() &&
                                     m.outputStats(first.id)->state.kind() == OutputState::Kind::live,
                                 8000);
        QVERIFY(!m.outputStats(second.id));
        studio.menus().action(MenuCommand::goLiveOrStopAll)->trigger(); // "Stop All Destinations"
        QVERIFY(!m.isLive());
        QTRY_VERIFY_WITH_TIMEOUT(summarySheet(view) && summarySheet(view)->isVisible(), 10000);
        QCOMPARE(summarySheet(view)->table()->rowCount(), 1);
        summarySheet(view)->reject();
        QTRY_VERIFY(!m.summary());

        QVERIFY(studio.windows().open(QStringLiteral("stats")));
        auto screensViewed = [&statistics] {
            QStringList screens;
            std::ifstream in(statistics);
            for (std::string line; std::getline(in, line);) {
                auto entry = Json::parse(line, nullptr, false); // a line still being written is skipped
                if (!entry.is_discarded() && entry["event"] == "screen_view") {
                    screens << QString::fromStdString(entry["parameters"]["screen_name"].get<std::string>());
                }
            }
            return screens;
        };
        QTRY_VERIFY(screensViewed().contains(QStringLiteral("stats")));
        QVERIFY(UserDefaults().setBool(UsageStatistics::allowKey, false));
        const QStringList screens = screensViewed();
        for (const char* screen :
             {"add_destination", "destination_editor", "go_live_checklist", "session_summary"}) {
            QVERIFY2(screens.contains(QString::fromLatin1(screen)), qPrintable(screens.join(u',')));
        }
        QCOMPARE(screens.count(QStringLiteral("add_destination")), 2);
    }

    // An RTMPS server on this computer whose certificate nothing trusts: the card says why each try fails
    // and how the local test servers' certificate comes to be trusted, not only the log.
    void untrustedCertificateSaidOnTheCard() {
        testing::NginxRtmp nginx;
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        testing::TempDir root;
        Studio studio(studioOptions(root, false));
        AppModel& m = studio.model();
        Destination custom = m.addDestination(Platform::custom);
        custom.serverURL = nginx.serverURL(true);
        m.updateDestination(custom);
        m.setStreamKey("untrusted", custom.id);
        QVERIFY(showLarge(studio));
        window::MainView& view = studio.mainView();
        live::DestinationRow* row = piece<live::DestinationList>(view)->row(custom.id);
        QVERIFY(row && !row->failureLine()->isVisible());
        QTest::mouseClick(piece<live::GoLiveButton>(view)->button(), Qt::LeftButton);
        QVERIFY2(m.isLive(), m.alertMessage().value_or("").c_str());
        QTRY_VERIFY_WITH_TIMEOUT(row->failureLine()->isVisible(), 30000);
        const QString why = row->failureLine()->text();
        QVERIFY2(why.contains(QStringLiteral("certificate verify failed")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("Add Test Destinations")), qPrintable(why));
        QVERIFY(row->accessibleName().contains(QStringLiteral("certificate verify failed")));
        QVERIFY(!row->pill()->state().isOnAir());
        QTest::qWait(300);
        apptest::saveScreenshot(*row, QStringLiteral("golive-card-certificate-failure"));
        apptest::saveScreenshot(studio.mainWindow(), QStringLiteral("golive-window-certificate-failure"));
        m.stopStreaming();
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLive(), 15000);
    }

private:
    testing::TempDir busDir_{"divezuz-golive-bus"};
    std::unique_ptr<testing::Process> bus_;
    FileManagerStandIn fileManager_;
};

DIVEZUZ_APP_SUITE(GoLiveIntegration);
#include "GoLiveIntegration.moc"
