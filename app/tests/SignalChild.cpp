// Run by ShellIntegration in a child process with SIGTERM blocked on the main thread: a thread that
// has the signal unblocked, like the one WebKit's JavaScript engine starts while it loads, receives
// SIGTERM, and the quit road still finishes. Skipped when started on its own.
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
    void sigtermOnAThreadThatLeavesItUnblocked() {
        if (!std::getenv("DIVEZUZ_APP_TEST_BLOCK_SIGTERM")) {
            QSKIP("run by ShellIntegration");
        }
        int finishes = 0;
        QuitCoordinator::Hooks hooks;
        hooks.finish = [&finishes] { ++finishes; };
        QuitCoordinator quit(hooks);
        quit.watchTerminationSignal();
        QSignalSpy finished(&quit, &QuitCoordinator::finished);

        std::thread library([] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTERM);
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            pthread_kill(pthread_self(), SIGTERM);
        });
        library.join();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finishes, 1);
        std::printf("QUIT\n");
        std::fflush(stdout);
    }
};

DIVEZUZ_APP_SUITE(SignalChild);
#include "SignalChild.moc"
