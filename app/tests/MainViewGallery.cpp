// Pictures of the main window under the direction this process started with, in both appearances:
// off air, fake live, portrait, studio mode and a refused canvas switch. MainViewIntegration runs it
// once per direction in a child process.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/GoLiveButton.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StatusPills.h"
#include "tests/support/TempDir.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

std::unique_ptr<Studio> makeStudio(const testing::TempDir& root, bool fakeLive) {
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    if (fakeLive) {
        options.launch.fakeLive = "";
    }
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<Studio>(std::move(options));
}

void snap(Studio& studio, const QString& state, bool dark) {
    studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
    window::PreviewView* stage = studio.mainView().stage();
    quint64 painted = stage->paintedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > painted + 2, 20000);
    QString id = QString::fromLatin1(toString(kit::Theme::direction().id).data());
    apptest::saveScreenshot(studio.mainWindow(),
                            QStringLiteral("main-%1-%2-%3").arg(id, dark ? "dark" : "light", state));
}

} // namespace

class MainViewGallery : public QObject {
    Q_OBJECT
private slots:
    void states() {
        for (bool dark : {false, true}) {
            testing::TempDir root;
            auto studio = makeStudio(root, false);
            studio->previewHub().setAppActive(true);
            studio->show();
            QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
            snap(*studio, QStringLiteral("off-air"), dark);
            studio->model().updateSettings([](Settings& s) { s.studioMode = true; });
            snap(*studio, QStringLiteral("studio-mode"), dark);
            studio->model().updateSettings([](Settings& s) { s.studioMode = false; });
            QVERIFY(studio->model().setOrientation(CanvasID::vertical));
            snap(*studio, QStringLiteral("portrait"), dark);
            studio->model().setOrientationNotice(
                std::string("Recording in Portrait. Stop the recording to switch to Landscape."));
            snap(*studio, QStringLiteral("blocked-notice"), dark);
        }
        for (bool dark : {false, true}) {
            testing::TempDir root;
            auto studio = makeStudio(root, true);
            studio->previewHub().setAppActive(true);
            studio->show();
            QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
            QVERIFY(studio->mainView().badge()->shown().live);
            QCOMPARE(studio->mainView().goLiveButton()->text(), QStringLiteral("End Stream"));
            snap(*studio, QStringLiteral("fake-live"), dark);
        }
    }
};

DIVEZUZ_APP_SUITE(MainViewGallery);
#include "MainViewGallery.moc"
