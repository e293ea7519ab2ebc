// Recording from the toolbar with the real engine, in a process of its own: several studios made one
// after another in one process once ended in heap corruption during a recording (see the issue note),
// so this suite starts clean.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StatusPills.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QTest>

#include <set>

using namespace divezuz;
using namespace divezuz::shell;

class RecordingIntegration : public QObject {
    Q_OBJECT
private slots:
    void toolbarRecordsAndPauses() {
        testing::TempDir root;
        std::filesystem::create_directories(root / "data");
        Settings small;
        small.encoding.landscape.width = 320;
        small.encoding.landscape.height = 180;
        small.encoding.landscape.fps = 30;
        // The file has to be in place before the studio is built on this folder. With the cpu
        // renderer and the encoder sharing the machine, 320 × 180 at 30 fps keeps each frame
        // cheap.
        testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(small));
        Studio::Options options;
        options.launch.fresh = true;
        options.dataFolder = root / "data";
        options.renderer = ImageContext::Renderer::cpu;
        Studio studio(std::move(options));
        studio.previewHub().setAppActive(true);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        window::MainToolbar& bar = studio.toolbar();
        bar.recordAction()->trigger();
        // Recording has to be on as soon as trigger() returns, so this does not poll. On failure
        // the model's alert is printed as the reason.
        QVERIFY2(studio.model().isRecording(), studio.model().alertMessage().value_or("").c_str());
        QCOMPARE(bar.recordAction()->text(), QStringLiteral("Stop Recording"));
        QVERIFY(bar.pauseAction()->isVisible());
        QVERIFY(studio.mainView().badge()->shown().recording);
        QVERIFY(!studio.mainView().badge()->shown().offAir);
        // The stage keeps showing the program while the encoder takes the same frames.
        quint64 painted = studio.mainView().stage()->paintedFrames();
        // Counts from a snapshot, so frames painted before recording do not help: from 10, the
        // stage must reach 14.
        QTRY_VERIFY_WITH_TIMEOUT(studio.mainView().stage()->paintedFrames() > painted + 3, 20000);
        QImage shot = studio.mainView().stage()->grab().toImage();
        std::set<QRgb> colours;
        // Takes seven points across the stage, one third down. Dividing a channel by 32 leaves 0
        // to 7, so near shades merge (230 and 250 both give 7) while different bars stay apart. A
        // blank stage gives one colour and fails the check for four.
        for (int i = 1; i < 8; ++i) {
            QColor c = shot.pixelColor(shot.width() * i / 8, shot.height() / 3);
            colours.insert(qRgb(c.red() / 32, c.green() / 32, c.blue() / 32));
        }
        QVERIFY2(colours.size() >= 4, "the stage shows no colour bars while recording");
        apptest::saveScreenshot(studio.mainWindow(), QStringLiteral("main-recording"));
        bar.pauseAction()->trigger();
        // Pausing and resuming reach the model later than the click, so both are polled. The
        // button's text is read only once the state has changed.
        QTRY_VERIFY(studio.model().recordingPaused());
        QCOMPARE(bar.pauseAction()->text(), QStringLiteral("Resume"));
        bar.pauseAction()->trigger();
        QTRY_VERIFY(!studio.model().recordingPaused());
        // The same action starts and stops. Stopping takes time, so it gets up to 10 seconds, and
        // the pause button must be gone once recording has ended.
        bar.recordAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!studio.model().isRecording(), 10000);
        QVERIFY(!bar.pauseAction()->isVisible());
        // The badge may follow the model a moment later, hence the separate wait.
        QTRY_VERIFY(studio.mainView().badge()->shown().offAir);
    }
};

DIVEZUZ_APP_SUITE(RecordingIntegration);
#include "RecordingIntegration.moc"
