// Run by ShellIntegration in a child process: the running studio of a user whose folders are the
// child's XDG folders. It holds the studio's lock, goes live to $DIVEZUZ_LIVE_URL, closes its main
// window with the title bar's road and reports, line by line on stdout, what later starts of the
// program make of it. Skipped when started on its own.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioInstance.h"
#include "app/window/MainWindow.h"
#include "platform/foundation/XdgDirs.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace divezuz;
using namespace divezuz::shell;

class InstanceChild : public QObject {
    Q_OBJECT
private slots:
    void holdTheStudioWhileLive() {
        const char* url = std::getenv("DIVEZUZ_LIVE_URL");
        if (!url || !std::getenv("DIVEZUZ_INSTANCE_CHILD")) {
            QSKIP("run by ShellIntegration");
        }
        StudioInstance instance(xdg::applicationSupport());
        QCOMPARE(instance.claim({}), StudioInstance::Claim::first);

        Settings small;
        small.encoding.landscape.width = 320;
        small.encoding.landscape.height = 180;
        small.encoding.landscape.bitrateKbps = 600;
        small.onboardingDone = true;
        std::filesystem::create_directories(xdg::applicationSupport());
        testing::writeFile(xdg::applicationSupport() / "settings.json", *encodeSettingsFile(small));
        Studio::Options options;
        options.renderer = ImageContext::Renderer::cpu;
        options.hasTray = [] { return false; };
        Studio studio(std::move(options));
        connect(&instance, &StudioInstance::argumentsReceived, &studio, &Studio::followLaunch);
        auto say = [](const char* line) {
            std::printf("%s\n", line);
            std::fflush(stdout);
        };
        connect(&instance, &StudioInstance::argumentsReceived, this, [&](const QStringList& arguments) {
            // What the studio did with them, once its loop has run the follow-up.
            QTimer::singleShot(0, this, [&, arguments] {
                if (studio.mainWindow().isVisible()) say("RAISED");
                if (arguments.contains(QStringLiteral("--route")) && studio.settingsWindow() &&
                    studio.settingsWindow()->isVisible() && studio.settingsWindow()->tab() == "audio")
                    say("SETTINGS audio");
            });
        });
        studio.quit().watchTerminationSignal();
        AppModel& m = studio.model();
        Destination d = m.addDestination(Platform::custom);
        d.serverURL = url;
        m.updateDestination(d);
        m.setStreamKey("instance", d.id);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        QVERIFY2(m.startStreaming(), m.alertMessage().value_or("").c_str());

        // The title bar's ×: nothing on this desktop shows where the studio goes, so it asks first; kept
        // streaming, the window goes, the stream stays, and the notice is said once.
        auto keepStreaming = [] {
            apptest::whenModalUp({QStringLiteral("closeWhileLive")}, [](QWidget& alert) {
                for (QAbstractButton* button : static_cast<QMessageBox&>(alert).buttons())
                    if (button->text() == QStringLiteral("Keep Streaming in Background")) button->click();
            });
        };
        keepStreaming();
        // The close is answered before close() returns; what the studio makes of its last window going
        // is put off to the loop, so the checks wait for that (a quit it starts is seen at once, long
        // before the stream it stops is down).
        studio.mainWindow().close();
        QVERIFY(apptest::settled());
        QVERIFY(!studio.mainWindow().isVisible());
        QVERIFY(!studio.quit().isFinishing());
        QVERIFY(m.isLive());
        studio.mainWindow().show();
        keepStreaming();
        studio.mainWindow().close();
        QVERIFY(apptest::settled());
        QVERIFY(!studio.mainWindow().isVisible());
        QVERIFY(!studio.quit().isFinishing());
        say("CLOSED");

        QEventLoop loop;
        connect(&studio, &Studio::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QVERIFY(studio.quit().hasFinished());
    }
};

DIVEZUZ_APP_SUITE(InstanceChild);
#include "InstanceChild.moc"
