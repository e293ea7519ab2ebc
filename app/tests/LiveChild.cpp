// Run by ShellIntegration in a child process: a studio in the folder $DIVEZUZ_LIVE_FOLDER with one
// destination at $DIVEZUZ_LIVE_URL goes live through the Stream menu and runs until its quit road
// finishes (the parent sends a termination signal), which it says on its standard output. Skipped when
// started on its own.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/shell/MenuShortcuts.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QEventLoop>
#include <QTest>

#include <cstdio>

using namespace divezuz;
using namespace divezuz::shell;

class LiveChild : public QObject {
    Q_OBJECT
private slots:
    void goLiveByMenuUntilTerminated() {
        const char* url = std::getenv("DIVEZUZ_LIVE_URL");
        const char* folder = std::getenv("DIVEZUZ_LIVE_FOLDER");
        if (!url || !folder) {
            QSKIP("run by ShellIntegration");
        }
        Settings small;
        small.encoding.landscape.width = 320;
        small.encoding.landscape.height = 180;
        small.encoding.landscape.fps = 30;
        small.encoding.landscape.bitrateKbps = 600;
        small.recordingEnabled = true;
        std::filesystem::create_directories(folder);
        testing::writeFile(std::filesystem::path(folder) / "settings.json", *encodeSettingsFile(small));

        Studio::Options options;
        options.launch.fresh = true;
        options.dataFolder = std::filesystem::path(folder);
        options.renderer = ImageContext::Renderer::cpu;
        Studio studio(std::move(options));
        studio.quit().watchTerminationSignal();
        AppModel& m = studio.model();
        Destination d = m.addDestination(Platform::custom);
        d.serverURL = url;
        m.updateDestination(d);
        m.setStreamKey("menu", d.id);
        studio.show();

        QAction* goLive = studio.menus().action(MenuCommand::goLiveOrStopAll);
        QCOMPARE(apptest::shown(goLive), QStringLiteral("Go Live"));
        QVERIFY(goLive->isEnabled());
        goLive->trigger();
        QVERIFY2(m.isLive(), m.alertMessage().value_or("").c_str());
        QVERIFY(m.isRecording());
        QCOMPARE(apptest::shown(goLive), QStringLiteral("Stop All Destinations"));
        std::printf("LIVE\n");
        std::fflush(stdout);

        QEventLoop loop;
        connect(&studio, &Studio::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(studio.quit().hasFinished());
        // The parent's proof that the quit road ran to its end; what follows is only teardown.
        std::printf("QUIT FINISHED\n");
        std::fflush(stdout);
    }
};

DIVEZUZ_APP_SUITE(LiveChild);
#include "LiveChild.moc"
