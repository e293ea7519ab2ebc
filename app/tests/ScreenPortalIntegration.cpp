// Display and window capture in a Wayland session, through the desktop's own picker: the real portal
// frontend with our test back end on a private bus, PipeWire and WirePlumber with a producer whose
// quadrants the stage and the recording must show, and weston's real Wayland socket. The studio runs in
// a child with the session's environment, since the picker is chosen once per process from it: under
// XWayland (this suite's Xvfb), natively on Wayland, and with no portal on the bus at all.
#include "AppTestSupport.h"
#include "ScreenPickerTestSupport.h"

#include "app/model/AppModel.h"
#include "app/pickers/PortalScreenPicker.h"
#include "app/pickers/ScreenPickerController.h"
#include "app/pickers/SidebarPickers.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/Studio.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/sidebar/SourceRowRules.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PipeWireVideoProducer.h"
#include "tests/support/PortalScreenCast.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <sys/stat.h>

using namespace divezuz;
using namespace divezuz::pickers;
using sidebar::SidebarView;
using namespace divezuz::pickertest;

namespace screenportal {

// The parent sets this variable to a mode, "xwayland", "wayland" or "noportal", and each slot of
// the child suite compares it with its own mode and skips itself on a mismatch. An ordinary run of
// the suite, without the variable, therefore skips all three.
constexpr const char* portalChildSwitch = "DIVEZUZ_SCREEN_PORTAL_CHILD";
// Carries the producer's PipeWire node id from the parent to the child, where startPicks hands it
// to the back end as the stream to share.
constexpr const char* nodeVariable = "DIVEZUZ_SCREEN_PORTAL_NODE";
// The bus name that control sends its calls to.
constexpr const char* backendName = "org.freedesktop.impl.portal.desktop.divezuztest";

// The producer's quadrants (straight RGB): top-left, top-right, bottom-left.
const QColor topLeft(200, 40, 10), topRight(10, 200, 40), bottomLeft(40, 10, 200);

/// The test back end's control interface, reached from the child over the bus the portal is on.
QString control(const QString& member, const QStringList& arguments = {}) {
    // Blocks until dbus-send ends or 20 seconds pass, then returns its standard output. A
    // successful call prints a "method return" line followed by the values; an error reply goes to
    // standard error and so is not in the result.
    QProcess send;
    QStringList argv{QStringLiteral("--bus=") + qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("--print-reply"), QStringLiteral("--dest=") + QLatin1String(backendName),
                     QStringLiteral("/org/divezuz/TestPortal"),
                     QStringLiteral("org.divezuz.TestPortal.") + member};
    send.start(QStringLiteral("dbus-send"), argv + arguments);
    send.waitForFinished(20000);
    return QString::fromUtf8(send.readAll());
}

// Sets how the back end answers the next dialog, so it has to run before the picker is opened. The
// source type is 1 for a display and 2 for a window, and 640 by 360 matches the size the parent
// gives the producer. The node id comes from the environment, as text.
void startPicks(std::uint32_t source) {
    control(QStringLiteral("SetStart"),
            {QStringLiteral("string:pick"), QStringLiteral("uint32:") + qEnvironmentVariable(nodeVariable),
             QStringLiteral("uint32:%1").arg(source), QStringLiteral("int32:640"),
             QStringLiteral("int32:360"), QStringLiteral("int32:0"), QStringLiteral("int32:0")});
}

// Sets an answer that shares nothing: "cancel", "error" or "hang". SetStart takes the same seven
// arguments in either case, so the ones that only matter to a pick are filled in with fixed values
// here.
void startAnswers(const QString& mode) {
    control(QStringLiteral("SetStart"),
            {QStringLiteral("string:") + mode, QStringLiteral("uint32:0"), QStringLiteral("uint32:1"),
             QStringLiteral("int32:0"), QStringLiteral("int32:0"), QStringLiteral("int32:0"),
             QStringLiteral("int32:0")});
}

/// How many of the back end's calls start with `prefix`.
int callCount(const QString& prefix) {
    // Asks the back end for its log each time and counts over the whole of it, so earlier picks
    // are included. To detect a new call, take the count first and wait for it to grow.
    int count = 0;
    for (const QString& line : control(QStringLiteral("Calls")).split(QLatin1Char('\n'))) {
        QString text = line.trimmed();
        if (!text.startsWith(QLatin1String("string \""))) continue;
        // dbus-send prints each entry as string "…". Dropping the 8 characters of the opening and
        // the closing quote turns string "Start parent_window=x11:1" into Start
        // parent_window=x11:1, which can then be compared with the prefix.
        if (text.mid(8).chopped(1).startsWith(prefix)) ++count;
    }
    return count;
}

bool called(const QString& prefix) {
    return callCount(prefix) > 0;
}

/// Whether the stage shows the producer's quadrants.
bool stageShowsTheShare(shell::Studio& studio) {
    // Samples the middle of three quadrants, well away from the edges where scaling blends
    // colours. For a 640 by 360 grab the points are (160, 90), (480, 90) and (160, 270). Three
    // different colours in their places also rule out a flipped or mirrored picture. Frames arrive
    // some time after the pick, so callers poll this.
    const QImage shot = studio.mainView().stage()->grab().toImage();
    const int w = shot.width(), h = shot.height();
    return apptest::near(shot.pixelColor(w / 4, h / 4), topLeft, 30) &&
           apptest::near(shot.pixelColor(3 * w / 4, h / 4), topRight, 30) &&
           apptest::near(shot.pixelColor(w / 4, 3 * h / 4), bottomLeft, 30);
}

/// The model's alert on screen.
QMessageBox* shownAlert(shell::Studio& studio) {
    // The box can exist while hidden, so only a visible one counts. Null means not yet shown,
    // which lets callers retry until it is.
    auto* alert = studio.mainView().findChild<QMessageBox*>(QStringLiteral("modelAlert"));
    return alert && alert->isVisible() ? alert : nullptr;
}

// Builds a studio on a data folder of its own. The settings with small canvases are written before
// the studio is constructed, so that they are there when it starts. The folder lies inside `root`,
// which must outlive the studio; the slots declare it first for that reason.
std::unique_ptr<shell::Studio> smallStudio(const testing::TempDir& root) {
    std::filesystem::create_directories(root / "data");
    Settings small;
    apptest::makeCanvasesSmall(small);
    testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(small));
    shell::Studio::Options options;
    options.launch.fresh = true;
    options.dataFolder = root / "data";
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

/// The recording's last picture at 64 × 36, as RGB.
QImage lastRecordedPicture(const std::filesystem::path& file) {
    QProcess ffmpeg;
    // Seeks to half a second before the end of the file, takes one frame, scales it to 64 × 36 and
    // writes the bare pixels to standard output, so no image format has to be decoded here.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-sseof"),
                  QStringLiteral("-0.5"), QStringLiteral("-i"), QString::fromStdString(file.string()),
                  QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-s"),
                  QStringLiteral("64x36"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    // One RGB picture is 64 × 36 × 3 = 6912 bytes. Any other amount, such as nothing at all when
    // ffmpeg fails, gives a null image that the caller checks for.
    if (raw.size() != 64 * 36 * 3) return {};
    // This QImage constructor only wraps the bytes of `raw`, which go away on return, so the copy
    // is what makes the result own its pixels. Rows are tightly packed at 192 bytes.
    return QImage(reinterpret_cast<const uchar*>(raw.constData()), 64, 36, 64 * 3, QImage::Format_RGB888)
        .copy();
}

} // namespace screenportal

using namespace screenportal;

/// Runs in the child, in the session the parent made.
class ScreenPortalChild : public QObject {
    Q_OBJECT
private slots:
    // One long scenario whose steps build on each other: the layer added first is the one chosen
    // again, ended and finally left with its dialog open at quit. Steps that change the back end's
    // answer do so just before opening the picker.
    void underXWayland() {
        if (qEnvironmentVariable(portalChildSwitch) != QStringLiteral("xwayland"))
            QSKIP("run by ScreenPortalIntegration");
        testing::TempDir root;
        auto studio = smallStudio(root);
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);
        // The parent window identifier checked below starts with "x11:", which only makes sense
        // when Qt really runs on X11.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

        // Add Source ▸ Display, Window or App… opens the desktop's picker over the main window.
        startPicks(1);
        // The menu is made without a parent, so this pointer owns it, and its actions live only as
        // long as it does.
        std::unique_ptr<QMenu> menu(view->makeAddSourceMenu(nullptr));
        apptest::actionNamed(*menu, QStringLiteral("Display, Window or App…"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(onlyScreenSource(m), 30000);
        // A copy, since the id is compared again after the second choice, when a pointer into the
        // model's list may no longer hold.
        const SourceDescriptor added = *onlyScreenSource(m);
        QVERIFY(added.kind == SourceKind::screen);
        QCOMPARE(added.name, std::string("Display"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Display"));
        QCOMPARE(lastAnswer(sidebarScreenPicker(*view)), std::string("picked:screen"));
        // Computed the same way the picker does it, then looked for in the back end's log: this
        // shows that the identifier of this very window travelled through the portal, so the
        // dialog can be attached to it.
        const QString parent =
            QString::fromStdString(PortalScreenPicker::parentWindowOf(&studio->mainWindow()));
        QVERIFY(parent.startsWith(QLatin1String("x11:")));
        QVERIFY2(called(QStringLiteral("Start parent_window=") + parent), qPrintable(control("Calls")));
        QTRY_VERIFY_WITH_TIMEOUT(stageShowsTheShare(*studio), 30000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("portal-display-on-stage"));

        // Recorded as shown.
        window::MainToolbar& bar = studio->toolbar();
        bar.recordAction()->trigger();
        QVERIFY2(m.isRecording(), m.alertMessage().value_or("").c_str());
        // Waits for more than 30 further painted frames, so that the recording has pictures in it
        // before it is stopped.
        quint64 painted = studio->mainView().stage()->paintedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(studio->mainView().stage()->paintedFrames() > painted + 30, 30000);
        bar.recordAction()->trigger();
        // Stopping takes effect later than the click, and the file is listed once it is done, so
        // both are polled.
        QTRY_VERIFY_WITH_TIMEOUT(!m.isRecording(), 20000);
        QTRY_VERIFY(!m.lastRecordings().empty());
        const std::filesystem::path file = m.lastRecordings().back();
        const QImage recorded = lastRecordedPicture(file);
        QVERIFY2(!recorded.isNull(), file.c_str());
        // The same quarter points as on the stage, at 64 × 36: (16, 9), (48, 9) and (16, 27).
        QVERIFY(apptest::near(recorded.pixelColor(16, 9), topLeft, 30));
        QVERIFY(apptest::near(recorded.pixelColor(48, 9), topRight, 30));
        QVERIFY(apptest::near(recorded.pixelColor(16, 27), bottomLeft, 30));

        // Choose Again… takes a window in the same source, without an edit.
        const SceneItem layer = m.editingScene()->items.back();
        startPicks(2);
        // Replaces the first menu and frees it. The new one has to stay alive until the end of the
        // slot, because `again` belongs to it and is triggered once more before quitting.
        menu.reset(view->makeLayerMenu(layer.id, nullptr));
        QAction* again = apptest::actionNamed(*menu, QStringLiteral("Choose Again…"));
        QVERIFY(again);
        again->trigger();
        // Choosing again goes through the shared controller, not the sidebar's own, so its answer
        // has to be read there.
        QTRY_COMPARE_WITH_TIMEOUT(lastAnswer(ScreenPickerController::shared()), std::string("picked:window"),
                                  30000);
        QCOMPARE(onlyScreenSource(m)->id, added.id);
        // The kind stays at screen although a window was picked this time, and the undo label is
        // still that of the first add: the source keeps its identity and only what it shows
        // changes.
        QVERIFY(onlyScreenSource(m)->kind == SourceKind::screen);
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Display"));
        QTRY_VERIFY_WITH_TIMEOUT(stageShowsTheShare(*studio), 30000);

        // The desktop ends the sharing while recording: the show goes on, the row says so.
        bar.recordAction()->trigger();
        QVERIFY(m.isRecording());
        // Ends the sharing from the desktop's side. A "method return" in the output proves the
        // back end took the call; without it the wait below would fail for a less obvious reason.
        const QString closed = control(QStringLiteral("CloseSession"));
        QVERIFY2(closed.contains(QLatin1String("method return")), qPrintable(closed));
        // Looks the row up by layer id on each poll instead of keeping an index or pointer, and
        // gives an empty text while the row has no status.
        const auto rowStatus = [&] {
            const sidebar::SourceRowLook* look =
                view->layerRows()->look(view->layerRows()->indexOf(layer.id));
            return look && look->status ? *look->status : std::string();
        };
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(), std::string(sidebar::sharingEndedText), 30000);
        // Counts from the moment the row has changed, so more than 10 new frames show that the
        // stage keeps painting after the stream is gone.
        painted = studio->mainView().stage()->paintedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(studio->mainView().stage()->paintedFrames() > painted + 10, 30000);
        QVERIFY(m.isRecording());
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("portal-sharing-ended"));
        bar.recordAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m.isRecording(), 20000);

        // Cancelled: nothing added, nothing said.
        const std::size_t sources = m.collection().sources.size();
        startAnswers(QStringLiteral("cancel"));
        view->presentScreenPicker();
        // The sidebar's controller last said "picked:screen", so "cancelled" can only come from
        // this attempt. The same holds for "failed" after it.
        QTRY_COMPARE_WITH_TIMEOUT(lastAnswer(sidebarScreenPicker(*view)), std::string("cancelled"), 30000);
        QCOMPARE(m.collection().sources.size(), sources);
        QVERIFY(!m.alertMessage());

        // The desktop's picker failing: said in words.
        startAnswers(QStringLiteral("error"));
        view->presentScreenPicker();
        QTRY_COMPARE_WITH_TIMEOUT(lastAnswer(sidebarScreenPicker(*view)), std::string("failed"), 30000);
        QTRY_VERIFY(m.alertMessage().has_value());
        QVERIFY2(m.alertMessage()->starts_with("The screen picker couldn't open: "),
                 m.alertMessage()->c_str());
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = shownAlert(*studio)) != nullptr);
        apptest::saveScreenshot(*alert, QStringLiteral("portal-picker-failed"));
        // Dismissing the box must also clear the alert in the model, which the next line waits
        // for.
        alert->accept();
        QTRY_VERIFY(!m.alertMessage());

        // Quitting while the desktop's dialog is open ends the portal's session, also for a choice made
        // again, whose controller lives as long as the process.
        startAnswers(QStringLiteral("hang"));
        // Earlier picks have left Start entries in the log, so only a higher count shows that the
        // new dialog has reached the back end and is hanging there.
        const int starts = callCount(QStringLiteral("Start"));
        again->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(callCount(QStringLiteral("Start")) > starts, 30000);
        // Ending the session or ending the pending request both count, as either one takes the
        // open dialog down.
        const auto closes = [] {
            return callCount(QStringLiteral("Session.Close")) + callCount(QStringLiteral("Request.Close"));
        };
        // Taken once the dialog is open and before quitting, so that closes from earlier sessions
        // don't satisfy the final check.
        const int closedBefore = closes();
        // Queued, so that the exit runs in a later turn of the event loop, after the studio has
        // returned from emitting the signal.
        QObject::connect(
            studio.get(), &shell::Studio::finished, qApp, [] { QCoreApplication::exit(0); },
            Qt::QueuedConnection);
        // The request is posted rather than made here, because an exit called before exec() has
        // started would have no effect and the loop would then run on.
        QTimer::singleShot(0, studio.get(),
                           [&] { studio->quit().request(shell::QuitCoordinator::Source::menu); });
        QCoreApplication::exec();
        // The studio object still exists at this point, so the close has to come from quitting and
        // not from its destructor.
        QTRY_VERIFY_WITH_TIMEOUT(closes() > closedBefore, 20000);
    }

    // The same pick as under XWayland, with Qt as a Wayland client. Checking the platform name
    // first keeps a fallback to X11 from passing as a native run.
    void natively() {
        if (qEnvironmentVariable(portalChildSwitch) != QStringLiteral("wayland"))
            QSKIP("run by ScreenPortalIntegration");
        QVERIFY(QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
        testing::TempDir root;
        auto studio = smallStudio(root);
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);
        startPicks(1);
        view->presentScreenPicker();
        QTRY_VERIFY_WITH_TIMEOUT(onlyScreenSource(m), 30000);
        QCOMPARE(lastAnswer(sidebarScreenPicker(*view)), std::string("picked:screen"));
        // No window identifier the portal knows under Wayland without exporting the surface.
        QVERIFY(called(QStringLiteral("Start parent_window=")));
        QTRY_VERIFY_WITH_TIMEOUT(stageShowsTheShare(*studio), 30000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("portal-display-native-wayland"));
    }

    void withoutAPortal() {
        if (qEnvironmentVariable(portalChildSwitch) != QStringLiteral("noportal"))
            QSKIP("run by ScreenPortalIntegration");
        testing::TempDir root;
        auto studio = smallStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);
        view->presentScreenPicker();
        // No answer is set up, since no back end is on this bus. The failure has to surface as an
        // alert that names the portal, with nothing added to the model.
        QTRY_VERIFY_WITH_TIMEOUT(m.alertMessage().has_value(), 30000);
        QVERIFY2(m.alertMessage()->find("xdg-desktop-portal") != std::string::npos,
                 m.alertMessage()->c_str());
        QCOMPARE(lastAnswer(sidebarScreenPicker(*view)), std::string("failed"));
        QVERIFY(!onlyScreenSource(m));
        QMessageBox* alert = nullptr;
        QTRY_VERIFY((alert = shownAlert(*studio)) != nullptr);
        apptest::saveScreenshot(*alert, QStringLiteral("portal-missing"));
    }
};

// Builds the session, passes its addresses to the child through environment variables, and takes
// the child's exit code as the verdict. The servers are locals of each slot, so they outlive the
// child runs.
class ScreenPortalIntegration : public QObject {
    Q_OBJECT
private:
    /// Runs `slot` of the child suite with the session environment; its output is shown either way.
    static bool runChild(const QString& mode, const QString& slot, const QProcessEnvironment& env) {
        QProcess child;
        QProcessEnvironment all = env;
        all.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        // The mode must be the one that `slot` checks for, otherwise the child skips the slot
        // instead of running it.
        all.insert(QString::fromLatin1(portalChildSwitch), mode);
        all.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"),
                   QString::fromStdString(apptest::screenshotDir().string()));
        child.setProcessEnvironment(all);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same executable again with the suite and the slot as arguments, which gives
        // a fresh process in which the picker is chosen anew.
        child.start(apptest::selfPath(), {QStringLiteral("ScreenPortalChild"), slot});
        const bool finished = child.waitForFinished(300000);
        // Read before the kill, so that a child that hangs for the full five minutes still shows
        // how far it got.
        qInfo().noquote() << child.readAll();
        if (!finished) child.kill();
        // Fails on a timeout, on a crash and on any failed check, the last through the exit code.
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    /// The environment of a Wayland session on `bus` with the sound server's variables.
    static QProcessEnvironment session(const testing::PipeWireServer& server, const std::string& bus) {
        // Later inserts replace earlier ones: the server's variables win over the inherited ones,
        // and the given bus wins over both.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : server.env())
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return env;
    }

private slots:
    void throughTheDesktopsPicker() {
        testing::PipeWireServer server;
        if (!server.ok()) QSKIP(server.error().c_str());
        // Serves as weston's runtime folder, which Wayland expects to be accessible to its owner
        // alone; hence the 0700 below.
        testing::TempDir wayland("divezuz-weston");
        ::chmod(wayland.path().c_str(), 0700);
        testing::Process weston(
            {"weston", "--backend=headless-backend.so", "--socket=wayland-test", "--idle-time=0"},
            {{"XDG_RUNTIME_DIR", wayland.path().string()}}, wayland / "weston.log");
        const auto socket = wayland / "wayland-test";
        // The socket file appears once weston is listening, and clients started sooner would find
        // nothing to connect to.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(socket), 20000);

        // The size must stay the same as the 640 by 360 that startPicks reports for the stream.
        testing::PipeWireVideoProducer producer(server, {"--size", "640x360", "--rate", "30"});
        const auto node = producer.node();
        QVERIFY2(node, producer.output().c_str());
        testing::PortalScreenCast::Options options;
        // Gives the portal the same PipeWire server as the producer, since a node id means
        // something only within one server.
        options.env = server.env();
        testing::PortalScreenCast portal(options);
        QVERIFY2(portal.ok(), portal.error().c_str());

        QProcessEnvironment env = session(server, portal.busAddress());
        env.insert(QString::fromLatin1(nodeVariable), QString::number(*node));
        // A full path, because the socket lies in weston's own folder and a bare name would be
        // looked up in the child's runtime folder.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromStdString(socket.string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QVERIFY2(runChild(QStringLiteral("xwayland"), QStringLiteral("underXWayland"), env),
                 portal.logs().c_str());

        // Natively on Wayland where the session has no X server.
        env.remove(QStringLiteral("DISPLAY"));
        // With DISPLAY gone and this platform set, Qt can only connect to weston. Everything else,
        // including the node and the bus, is kept from the first run.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        QVERIFY2(runChild(QStringLiteral("wayland"), QStringLiteral("natively"), env), portal.logs().c_str());
    }

    void withoutAPortal() {
        testing::PipeWireServer server;
        if (!server.ok()) QSKIP(server.error().c_str());
        testing::PortalScreenCast::Options options;
        options.env = server.env();
        // The bus itself still starts, so the child can connect to it but finds no portal there.
        options.startPortal = false;
        testing::PortalScreenCast bus(options);
        QVERIFY2(bus.ok(), bus.error().c_str());
        QProcessEnvironment env = session(server, bus.busAddress());
        // No compositor is started for this test. The child's windows don't need one, as Qt runs
        // on X11 here, while the session type still says Wayland.
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-absent"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QVERIFY(runChild(QStringLiteral("noportal"), QStringLiteral("withoutAPortal"), env));
    }
};

// runChild picks this suite by its class name as a string, and the slots likewise, so a rename has
// to be made in both places.
DIVEZUZ_APP_SUITE(ScreenPortalChild);
DIVEZUZ_APP_SUITE(ScreenPortalIntegration);
#include "ScreenPortalIntegration.moc"
