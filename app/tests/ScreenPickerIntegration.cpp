// The screen picker on an X server of its own: openbox managing the windows, two RandR monitors, and
// a client "painter" with a red and a blue window. The studio (real model, engine on the CPU
// renderer, the sidebar as the shell wires it) runs in a child on that server, since Qt reads the
// displays once: the picker lists the painter and never the studio; the blue window becomes a
// "Window" source that shows blue on stage; "Choose Again…" binds it to the second monitor without
// an edit; cancelling adds nothing. A second child runs without X11 and gets the alert.
#include "AppTestSupport.h"
#include "ScreenPickerTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/model/AppModel.h"
#include "app/pickers/ScreenPickerController.h"
#include "app/pickers/ScreenPickerDialog.h"
#include "app/pickers/ScreenPickerRules.h"
#include "app/pickers/SidebarPickers.h"
#include "app/shell/Studio.h"
#include "app/sidebar/SidebarView.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/model/VerticalTemplate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

using namespace divezuz;
using namespace divezuz::pickers;
using sidebar::SidebarView;
using namespace divezuz::pickertest;

namespace {

// Names the variable that tells a child which test to run: "x11" or "offscreen". In an ordinary
// run it is unset and both tests of ScreenPickerOnX skip themselves.
constexpr const char* childSwitch = "DIVEZUZ_SCREEN_PICKER_CHILD";
// Written as 0xRRGGBB. The two differ by about 200 in both the red and the blue channel, far more
// than the tolerance of near(), so one can never pass for the other.
constexpr std::uint32_t red = 0xE01010, blue = 0x1020E0;

// Each channel must be less than the tolerance away. For blue, which is (16, 32, 224), the colour
// (30, 50, 200) passes with differences of 14, 18 and 24, while (60, 32, 224) fails because red is
// off by 44.
bool near(const QColor& c, std::uint32_t rgb, int tolerance = 40) {
    return std::abs(c.red() - int((rgb >> 16) & 0xFF)) < tolerance &&
           std::abs(c.green() - int((rgb >> 8) & 0xFF)) < tolerance &&
           std::abs(c.blue() - int(rgb & 0xFF)) < tolerance;
}

// Gives the text of each row from top to bottom. The tests compare the whole list, so an extra
// row, such as the studio's own window, fails them.
QStringList rows(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

/// The picker open now, wherever it was opened from.
ScreenPickerDialog* openPicker() {
    // The list also holds hidden widgets, so a picker that was closed but not yet deleted is
    // passed over. Null means none is open, which lets callers poll until one appears.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* picker = qobject_cast<ScreenPickerDialog*>(w); picker && picker->isVisible()) return picker;
    return nullptr;
}

// Picks a row by the start of its text, so "right" finds "right — 1920 × 1080", and presses the
// capture button as a user would. The picker must be open, and choosing a row is what enables the
// button.
void choose(ScreenPickerDialog& picker, ScreenCaptureTarget::Kind kind, const QString& row) {
    QListWidget* list = picker.list(kind);
    const auto found = list->findItems(row, Qt::MatchStartsWith);
    QVERIFY2(!found.isEmpty(), qPrintable(row));
    list->setCurrentItem(found.front());
    QVERIFY(picker.captureButton()->isEnabled());
    QTest::mouseClick(picker.captureButton(), Qt::LeftButton);
}

// The chosen source fills the landscape canvas, so the centre of the stage shows the captured
// picture.
QColor stageCentre(shell::Studio& studio) {
    window::PreviewView* stage = studio.mainView().stage();
    return stage->grab().toImage().pixelColor(stage->width() / 2, stage->height() / 2);
}

} // namespace

/// Runs in the child on the painter's server.
class ScreenPickerOnX : public QObject {
    Q_OBJECT
private slots:
    // One long walk in which each part builds on the last: the source added from the blue window
    // is bound again to a monitor, kept through two cancelled pickers and then removed while a
    // picker is open.
    void pickChooseAgainCancel() {
        if (qEnvironmentVariable(childSwitch) != QStringLiteral("x11"))
            QSKIP("run by ScreenPickerIntegration");
        testing::TempDir root;
        auto studio = apptest::freshStudio(root);
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        // Puts the studio on the left monitor and leaves the right one to the red window, which
        // the stage must show after "Choose Again…".
        studio->mainWindow().move(0, 0);
        AppModel& m = studio->model();
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);

        // The picker offers both monitors, the painter's windows and the painter, never the studio.
        std::unique_ptr<QMenu> menu(view->makeAddSourceMenu(nullptr));
        apptest::actionNamed(*menu, QStringLiteral("Display, Window or App…"))->trigger();
        ScreenPickerDialog* picker = nullptr;
        // The picker opens some time after the click, so the condition both looks for it and
        // stores it on each try.
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        QCOMPARE(rows(picker->list(ScreenCaptureTarget::Kind::display)),
                 (QStringList{QStringLiteral("left — 1920 × 1080"), QStringLiteral("right — 1920 × 1080")}));
        QCOMPARE(rows(picker->list(ScreenCaptureTarget::Kind::window)),
                 (QStringList{QStringLiteral("red"), QStringLiteral("blue")}));
        QCOMPARE(rows(picker->list(ScreenCaptureTarget::Kind::application)),
                 QStringList{QStringLiteral("painter")});
        // No row is chosen at first, so there is nothing to capture yet.
        QVERIFY(!picker->captureButton()->isEnabled());
        QTest::qWait(150);
        // The frame geometry takes in the title bar that openbox draws, which a grab of the widget
        // alone would miss.
        apptest::saveScreen(QStringLiteral("picker-screen-light"), picker->frameGeometry());

        // Blue becomes a window source: full on 16:9, the bottom half on 9:16, blue on stage.
        choose(*picker, ScreenCaptureTarget::Kind::window, QStringLiteral("blue"));
        QTRY_VERIFY(onlyScreenSource(m));
        // A copy, not a reference, because it is compared with the source again after the model
        // has changed.
        const SourceDescriptor added = *onlyScreenSource(m);
        QVERIFY(added.kind == SourceKind::window);
        QCOMPARE(added.name, std::string("Window"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Window"));
        const StudioScene* scene = m.editingScene();
        QVERIFY(scene && !scene->items.empty());
        // The new layer is the last of the scene's items. It is copied too, since its id is needed
        // after the scene has changed.
        const SceneItem layer = scene->items.back();
        QCOMPARE(layer.sourceID, added.id);
        QCOMPARE(layer.layout(CanvasID::landscape), ItemLayout::full());
        QCOMPARE(layer.layout(CanvasID::vertical), layout(VerticalTemplate::bottomHalf));
        // Adding goes through the sidebar's controller and "Choose Again…" through the shared one,
        // so each answer is read from the controller that asked. Successive answers of one
        // controller differ throughout this test, so a wait cannot be met by an old one.
        QCOMPARE(lastAnswer(sidebarScreenPicker(*view)), std::string("picked:window"));
        // The child has to start the capture and receive a picture first, and the parent keeps
        // painting the window meanwhile, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(near(stageCentre(*studio), blue), 30000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("picker-screen-window-on-stage"));

        // "Choose Again…" binds the same source to the right monitor and remembers it.
        const std::size_t sources = m.collection().sources.size();
        // The menu is kept to the end of the test because again is one of its actions and is
        // triggered twice more below.
        menu.reset(view->makeLayerMenu(layer.id, nullptr));
        QAction* again = apptest::actionNamed(*menu, QStringLiteral("Choose Again…"));
        QVERIFY(again);
        again->trigger();
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        // While the picker is open the shared controller remembers which source asked. It must
        // forget it after an answer or a cancel, or the next choice could be bound to the wrong
        // source.
        QCOMPARE(ScreenPickerController::shared().repickSource(), std::optional(added.id));
        choose(*picker, ScreenCaptureTarget::Kind::display, QStringLiteral("right"));
        QTRY_COMPARE(lastAnswer(ScreenPickerController::shared()), std::string("picked:screen"));
        QVERIFY(!ScreenPickerController::shared().repickSource());
        // The red window covers the right monitor, so red on stage proves that the monitor is
        // captured and no longer the blue window.
        QTRY_VERIFY_WITH_TIMEOUT(near(stageCentre(*studio), red), 30000);
        QCOMPARE(m.collection().sources.size(), sources);
        // The same source, now remembering the monitor it shows, so the next start finds it again.
        const SourceDescriptor rebound = *onlyScreenSource(m);
        QCOMPARE(rebound.id, added.id);
        QCOMPARE(rebound.name, added.name);
        // Only the device changes: the id and the name stay, so the source is still called
        // "Window" although it now shows a monitor. The rebind has its own undo label, "Choose
        // Again".
        QVERIFY(rebound.deviceID != added.deviceID);
        QCOMPARE(m.undoLabel().value_or(""), std::string("Choose Again"));
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("picker-screen-chosen-again"));

        // Cancelling adds nothing; a cancelled "Choose Again…" forgets the source.
        view->presentScreenPicker();
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        picker->reject();
        QTRY_COMPARE(lastAnswer(sidebarScreenPicker(*view)), std::string("cancelled"));
        QVERIFY(!view->screenPickerShown());
        again->trigger();
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        QVERIFY(ScreenPickerController::shared().repickSource());
        picker->reject();
        QTRY_COMPARE(lastAnswer(ScreenPickerController::shared()), std::string("cancelled"));
        QVERIFY(!ScreenPickerController::shared().repickSource());
        QCOMPARE(m.collection().sources.size(), sources);
        QVERIFY(!m.alertMessage());

        // Chosen again for a source removed while the picker was open: nothing is made, nothing shown.
        again->trigger();
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        // Removing the layer takes its source along, so the open picker is left with an id that no
        // longer leads anywhere.
        m.setSelection({layer.id});
        m.removeSelection();
        QTRY_VERIFY(!onlyScreenSource(m));
        choose(*picker, ScreenCaptureTarget::Kind::application, QStringLiteral("painter"));
        // The answer still reports the choice, since the user did make one, but the engine must
        // hold no video source under the removed id.
        QTRY_COMPARE(lastAnswer(ScreenPickerController::shared()), std::string("picked:application"));
        QVERIFY(!m.engine().videoSource(added.id));
        QVERIFY(!m.alertMessage());

        studio->appearance().apply(kit::AppearanceSetting::dark);
        view->presentScreenPicker();
        QTRY_VERIFY((picker = openPicker()) != nullptr);
        // Selects the second row, blue, so the dark picture shows a highlighted row and an enabled
        // button.
        picker->list(ScreenCaptureTarget::Kind::window)->setCurrentRow(1);
        QTest::qWait(150);
        apptest::saveScreen(QStringLiteral("picker-screen-dark"), picker->frameGeometry());
        picker->reject();
        QTRY_VERIFY(!openPicker());
    }

    // Opens the picker where no X11 display exists, once in each appearance. Each round must leave
    // no alert behind, or the next would meet the old message at once and prove nothing.
    void withoutX11() {
        if (qEnvironmentVariable(childSwitch) != QStringLiteral("offscreen"))
            QSKIP("run by ScreenPickerIntegration");
        testing::TempDir root;
        auto studio = apptest::freshStudio(root);
        studio->show();
        auto* view = studio->mainWindow().findChild<SidebarView*>();
        QVERIFY(view);
        for (bool dark : {false, true}) {
            studio->appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            view->presentScreenPicker();
            AppModel& m = studio->model();
            QTRY_VERIFY(m.alertMessage().has_value());
            // Checked twice: against the rule that builds the message, and against the full text
            // the user reads, which catches a change in the wording itself.
            QCOMPARE(*m.alertMessage(),
                     screenPickerFailed("no X11 display is in use. " + std::string(x11CaptureAdvice)));
            QCOMPARE(*m.alertMessage(),
                     std::string("The screen picker couldn't open: no X11 display is in use. "
                                 "Display and window capture needs an X11 session."));
            // A failed start must also reset this flag, or the sidebar would believe that a picker
            // is still open.
            QTRY_VERIFY(!view->screenPickerShown());
            QMessageBox* alert = nullptr;
            QTRY_VERIFY((alert = studio->mainView().findChild<QMessageBox*>(QStringLiteral("modelAlert"))) !=
                            nullptr &&
                        alert->isVisible());
            apptest::saveScreenshot(*alert, dark ? QStringLiteral("picker-screen-alert-dark")
                                                 : QStringLiteral("picker-screen-alert-light"));
            // Closing the box clears the message in the model, which the next line waits for.
            alert->accept();
            QTRY_VERIFY(!m.alertMessage());
            QCOMPARE(lastAnswer(sidebarScreenPicker(*view)), std::string("failed"));
        }
    }
};

// The parent's side: it prepares the display and starts this same program again for the studio's
// part. The child reports through its exit code and its output.
class ScreenPickerIntegration : public QObject {
    Q_OBJECT
private:
    // Runs one test of ScreenPickerOnX in a new process and is true only if that process ends
    // normally with code 0. The output is filled either way. A null painter means there are no
    // windows to keep painting, and the two window ids are then unused.
    static bool runChild(const std::string& display, const QString& mode, const QString& suite,
                         testing::X11TestClient* painter, std::uint32_t redWindow, std::uint32_t blueWindow,
                         QByteArray& output) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        // Without this the child would skip its test and still exit with 0, which would look like
        // a pass.
        env.insert(QString::fromLatin1(childSwitch), mode);
        if (mode == QStringLiteral("offscreen")) {
            // No X server at all: Qt's offscreen platform would still use one for GL when it is there.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), mode);
            env.remove(QStringLiteral("DISPLAY"));
        }
        // Hands the parent's folder on, so the pictures of both processes end up together.
        env.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"),
                   QString::fromStdString(apptest::screenshotDir().string()));
        child.setProcessEnvironment(env);
        // Errors and normal output share one stream, so the log keeps them together.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(apptest::selfPath(), {QStringLiteral("ScreenPickerOnX"), suite});
        bool finished = false;
        // Waits in slices of 100 ms, up to 4000 of them, or about 400 seconds. The short slices
        // also set the pace of the painting below.
        for (int i = 0; i < 4000 && !finished; ++i) {
            finished = child.waitForFinished(100);
            // Paints as an application does, so that a capture that starts sees a change.
            if (painter && !finished) {
                // Each fill covers its whole window in the window's own coordinates, so the colour
                // the child looks for never changes.
                painter->fill(redWindow, 0, 0, 1920, 1080, red);
                painter->fill(blueWindow, 0, 0, 640, 360, blue);
            }
        }
        output = child.readAll();
        // A child that outlasts the limit is stopped, and the result is false whatever its output
        // says.
        if (!finished) child.kill();
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

private slots:
    // A missing openbox or Xvfb skips the test, while a monitor that cannot be set up or a window
    // manager that does not start fails it.
    void onOpenboxWithTwoMonitors() {
        if (!testing::haveProgram("openbox")) QSKIP("openbox is not installed (tools/packages.txt)");
        // Wide enough for two monitors of 1920 × 1080 side by side.
        testing::XvfbServer server(3840, 1080);
        if (!server.running()) QSKIP("no Xvfb");
        // The geometry gives pixels/millimetres for width and height, then the offset, so the
        // right monitor begins at x = 1920. The server's one output goes to the left monitor and
        // the right one names none.
        QCOMPARE(server.runClient({"xrandr", "--setmonitor", "left", "1920/508x1080/286+0+0", "screen"}), 0);
        QCOMPARE(server.runClient({"xrandr", "--setmonitor", "right", "1920/508x1080/286+1920+0", "none"}),
                 0);
        // A home of its own keeps openbox away from the user's settings and also takes its log.
        // Declared before the process, the folder outlives it.
        testing::TempDir home("divezuz-openbox");
        testing::Process openbox({"openbox", "--sm-disable"},
                                 {{"DISPLAY", server.display()}, {"HOME", home.path().string()}},
                                 home / "openbox.log");
        // The painter's windows are made only after this, so openbox manages them from the start.
        QVERIFY2(testing::waitForWindowManager(server.display()), "openbox did not start");

        // The painter: one client, two windows, its own process id (this one).
        testing::X11TestClient painter(server.display());
        QVERIFY(painter.connected());
        const std::uint32_t redWindow = painter.createWindow(1920, 0, 1920, 1080, red, "painter");
        painter.setTitle(redWindow, "red");
        // The id is the parent's and differs from the child's, so the picker in the studio sees
        // the painter as another application.
        painter.setProcessID(redWindow, static_cast<std::uint32_t>(::getpid()));
        // Set again once the window exists, because a window manager may place a new window
        // elsewhere. This one must cover the right monitor exactly.
        painter.moveResize(redWindow, 1920, 0, 1920, 1080);
        // Spans x from 200 to 840 and y from 600 to 960, so it lies wholly on the left monitor.
        const std::uint32_t blueWindow = painter.createWindow(200, 600, 640, 360, blue, "painter");
        painter.setTitle(blueWindow, "blue");
        painter.setProcessID(blueWindow, static_cast<std::uint32_t>(::getpid()));

        QByteArray output;
        const bool ok =
            runChild(server.display(), QStringLiteral("x11"), QStringLiteral("pickChooseAgainCancel"),
                     &painter, redWindow, blueWindow, output);
        // Printed before the verdict and also on success, since the child's failed checks can be
        // read only here.
        qInfo().noquote() << output;
        QVERIFY2(ok, "the studio on the painter's server failed");
    }

    void offscreenFailsToStart() {
        QByteArray output;
        // The display passed here is dropped again by runChild() in this mode, so the child has
        // none even when the parent does.
        const bool ok = runChild(std::string(qgetenv("DISPLAY").constData()), QStringLiteral("offscreen"),
                                 QStringLiteral("withoutX11"), nullptr, 0, 0, output);
        qInfo().noquote() << output;
        QVERIFY2(ok, "the studio without X11 failed");
    }
};

// Both suites live in one program: the child is started with the first one's name and a single
// test, and the second one starts it.
DIVEZUZ_APP_SUITE(ScreenPickerOnX);
DIVEZUZ_APP_SUITE(ScreenPickerIntegration);
#include "ScreenPickerIntegration.moc"
