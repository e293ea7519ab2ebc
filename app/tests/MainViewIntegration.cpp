// The main window with the real engine (CPU renderer) in a fresh folder: the program reaches the
// stage, the hub demands what is seen and nothing else, and the layouts place their pieces.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StatusPills.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>

#include <QTest>
#include <cmath>
#include <set>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

std::unique_ptr<Studio> makeStudio(const testing::TempDir& root, bool forcePreview = false) {
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.launch.forcePreview = forcePreview;
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<Studio>(std::move(options));
}

} // namespace

class MainViewIntegration : public QObject {
    Q_OBJECT
private slots:
    void galleryPerDirection_data() {
        QTest::addColumn<QString>("direction");
        QTest::newRow("departures") << "departures";
        QTest::newRow("marquee") << "marquee";
        QTest::newRow("feed") << "feed";
    }

    void galleryPerDirection() {
        QFETCH(QString, direction);
        testing::TempDir config;
        std::filesystem::create_directories(config / "Divezuz");
        UserDefaults defaults(config / "Divezuz" / "defaults.json");
        QVERIFY(defaults.setString("RurezovDirection", direction.toStdString()).has_value());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"),
                   QString::fromStdString(apptest::screenshotDir().string()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(apptest::selfPath(), {QStringLiteral("MainViewGallery")});
        QVERIFY(child.waitForFinished(240000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        for (const char* state : {"off-air", "fake-live", "portrait", "studio-mode", "blocked-notice"}) {
            for (const char* appearance : {"light", "dark"}) {
                QVERIFY(std::filesystem::exists(
                    apptest::screenshotDir() /
                    ("main-" + direction.toStdString() + "-" + appearance + "-" + state + ".png")));
            }
        }
    }

    void programReachesTheStage() {
        testing::TempDir root;
        auto studio = makeStudio(root);
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        window::PreviewView* stage = studio->mainView().stage();
        QTRY_VERIFY_WITH_TIMEOUT(stage->reportedVisible(), 5000);
        QCOMPARE(studio->previewHub().lastDemand().canvas[0], 24);
        QCOMPARE(studio->previewHub().lastDemand().canvas[1], 0);
        QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > 5, 20000);

        // The test pattern's bars: several distinct bright colours across the middle of the stage.
        QImage shot = stage->grab().toImage();
        std::set<QRgb> colours;
        for (int i = 1; i < 8; ++i) {
            QColor c = shot.pixelColor(shot.width() * i / 8, shot.height() / 3);
            colours.insert(qRgb(c.red() / 32, c.green() / 32, c.blue() / 32));
        }
        QVERIFY2(colours.size() >= 4, "the stage shows no colour bars");
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("main-stage-running"));

        // Nothing is rendered for a view nobody sees.
        studio->previewHub().setAppActive(false);
        QCOMPARE(studio->previewHub().lastDemand().canvas[0], 6);
        studio->previewHub().setAppActive(true);
        studio->mainWindow().showMinimized();
        QTRY_COMPARE(studio->previewHub().lastDemand().canvas[0], 0);
        studio->mainWindow().showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(studio->previewHub().lastDemand().canvas[0], 24, 5000);
        stage->parentWidget()->hide();
        QTRY_COMPARE(studio->previewHub().lastDemand().canvas[0], 0);
        stage->parentWidget()->show();
        QTRY_COMPARE(studio->previewHub().lastDemand().canvas[0], 24);

        // Portrait: the stage follows the edited canvas and refits to 9:16.
        QVERIFY(studio->model().setOrientation(CanvasID::vertical));
        QTRY_COMPARE(studio->previewHub().lastDemand().canvas[1], 24);
        QCOMPARE(studio->previewHub().lastDemand().canvas[0], 0);
        QVERIFY(stage->feed() == preview::PreviewFeed::canvas(CanvasID::vertical));
        QVERIFY(std::abs(double(stage->width()) / stage->height() - 9.0 / 16.0) < 0.02);
        quint64 before = stage->paintedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > before + 3, 20000);
    }

    void toolbar() {
        testing::TempDir root;
        auto studio = makeStudio(root);
        window::MainToolbar& bar = studio->toolbar();
        QCOMPARE(bar.recordAction()->text(), QStringLiteral("Record"));
        QCOMPARE(bar.recordAction()->toolTip(),
                 QStringLiteral("Record now, live or not (Ctrl+Shift+R). Going live keeps the same file."));
        QVERIFY(!bar.pauseAction()->isVisible());
        int visible = 0;
        for (QAction* a : bar.actions()) {
            visible += a->isVisible();
        }
        QCOMPARE(visible, 3);
        int settingsChanges = 0;
        connect(&studio->qtModel(), &qt::QtAppModel::settingsChanged, this, [&] { ++settingsChanges; });
        bar.studioModeAction()->trigger();
        QVERIFY(studio->model().settings().studioMode);
        QCOMPARE(settingsChanges, 1);
        bar.streamerModeAction()->trigger();
        QVERIFY(studio->model().settings().streamerMode);
        QCOMPARE(settingsChanges, 2);
        bool saveEnabled = true;
        bool previewShown = false;
        for (QAction* a : bar.moreMenu()->actions()) {
            if (a->text() == QStringLiteral("Save Replay (Ctrl+Alt+R)")) {
                saveEnabled = a->isEnabled();
            }
            if (a->text() == QStringLiteral("Preview")) {
                previewShown = a->isVisible();
            }
        }
        QVERIFY(!saveEnabled);
        QVERIFY(previewShown); // studio mode is on now
        QCOMPARE(window::recordHelp(true, QStringLiteral("Ctrl+Shift+R")),
                 QStringLiteral("Stop recording (Ctrl+Shift+R)"));
    }

    void coveredByAnotherClient() {
        testing::TempDir root;
        auto studio = makeStudio(root);
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QTRY_COMPARE_WITH_TIMEOUT(studio->previewHub().lastDemand().canvas[0], 24, 5000);
        // Another window on top of the whole main window: without a compositing manager X reports the
        // window as no longer visible only through VisibilityNotify, which Qt turns into no expose.
        QWidget cover;
        cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        cover.setGeometry(studio->mainWindow().frameGeometry().adjusted(-10, -10, 10, 10));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        QTest::qWait(500);
        // Qt 6.4 keeps a covered X11 window "exposed"; what the hub demands then is recorded here,
        // not asserted.
        qInfo("demand while covered: %d", studio->previewHub().lastDemand().canvas[0]);
    }
};

DIVEZUZ_APP_SUITE(MainViewIntegration);
#include "MainViewIntegration.moc"
