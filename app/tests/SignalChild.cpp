// Run by ShellIntegration in a child process that catches the termination signals as the program does:
// SIGTERM, SIGINT and SIGHUP, each landing on a thread a library started, take the quit road. Skipped
// when started on its own.
#include "AppTestSupport.h"

#include "app/shell/QuitCoordinator.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

using namespace divezuz::shell;

class SignalChild : public QObject {
    Q_OBJECT
private slots:
    void eachSignalOnALibraryThreadTakesTheQuitRoad() {
        if (!std::getenv("DIVEZUZ_APP_TEST_CATCH_SIGNALS")) {
            QSKIP("run by ShellIntegration");
        }
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            int finishes = 0;
            QuitCoordinator::Hooks hooks;
            hooks.finish = [&finishes] { ++finishes; };
            QuitCoordinator quit(hooks);
            quit.watchTerminationSignal();
            QSignalSpy finished(&quit, &QuitCoordinator::finished);

            std::thread library([signal] { pthread_kill(pthread_self(), signal); });
            library.join();
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
            QCOMPARE(finishes, 1);
        }
        std::printf("QUIT\n");
        std::fflush(stdout);
    }
};

DIVEZUZ_APP_SUITE(SignalChild);
#include "SignalChild.moc"
