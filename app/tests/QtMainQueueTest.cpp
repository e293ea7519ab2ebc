// The main queue on Qt's loop: order, the thread tasks run on, delays and cancelling.
#include "AppTestSupport.h"

#include "app/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <string>
#include <thread>
#include <vector>

using namespace divezuz;

// Queued tasks run only while the event loop turns, which the QTRY macros do as they poll. The
// tasks run on the test's own thread, so the plain locals they fill need no lock. Those locals
// must outlive the wait, since the tasks hold them by reference.
class QtMainQueueTest : public QObject {
    Q_OBJECT
private slots:
    void postsRunInOrderOnTheApplicationThread() {
        qt::QtMainQueue queue;
        std::vector<int> ran;
        std::vector<QThread*> threads;
        std::thread poster([&] {
            for (int i = 0; i < 100; ++i) {
                queue.post([&ran, &threads, i] {
                    ran.push_back(i);
                    threads.push_back(QThread::currentThread());
                });
            }
        });
        // Joining first means all 100 tasks are queued before the loop runs any of them. Each task
        // took its own copy of i, so the list must read 0 to 99.
        poster.join();
        QTRY_COMPARE(ran.size(), std::size_t(100));
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(ran[static_cast<std::size_t>(i)], i);
            QCOMPARE(threads[static_cast<std::size_t>(i)], QCoreApplication::instance()->thread());
        }
    }

    void tasksDueAtOnceKeepPostingOrderFromAnyThread() {
        qt::QtMainQueue queue;
        std::vector<std::string> ran;
        // Posts a task with no delay, a plain one and one due 5 ms ago. All three are due at once,
        // so a queue sorting purely by due time would wrongly run the overdue one first. The name
        // is copied into each task because the worker's string is gone by the time they run.
        auto postThree = [&](const std::string& from) {
            queue.postAfter(std::chrono::nanoseconds::zero(),
                            [&ran, from] { ran.push_back(from + " due now"); });
            queue.post([&ran, from] { ran.push_back(from + " posted"); });
            queue.postAfter(std::chrono::milliseconds(-5),
                            [&ran, from] { ran.push_back(from + " overdue"); });
        };
        postThree("main");
        // The main thread does not turn its loop until the worker has finished, so the worker's
        // three tasks always queue behind the first three.
        std::thread([&] { postThree("worker"); }).join();
        QTRY_COMPARE(ran.size(), std::size_t(6));
        QCOMPARE(ran, (std::vector<std::string>{"main due now", "main posted", "main overdue",
                                                "worker due now", "worker posted", "worker overdue"}));
    }

    void delayedTasksFromAnotherThreadRunOnTheApplicationThreadWhenDue() {
        qt::QtMainQueue queue;
        // Taken before the worker starts, so the time spent starting the thread can only lengthen
        // the measured wait, never shorten it below 120 ms.
        auto start = queue.now();
        MainQueue::TimePoint ranAt{};
        QThread* ranOn = nullptr;
        std::thread([&] {
            queue.postAfter(std::chrono::milliseconds(120), [&] {
                // Set before ranOn, which the wait below watches, so the time is known once the
                // wait ends.
                ranAt = queue.now();
                ranOn = QThread::currentThread();
            });
        }).join();
        QTRY_VERIFY_WITH_TIMEOUT(ranOn != nullptr, 3000);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
        QVERIFY(ranAt - start >= std::chrono::milliseconds(120));
    }

    void delayedTasksWaitAndCancelledOnesNeverRun() {
        qt::QtMainQueue queue;
        bool early = false;
        bool late = false;
        bool cancelled = false;
        auto start = queue.now();
        MainQueue::TimePoint ranAt{};
        queue.postAfter(std::chrono::milliseconds(-5), [&] { early = true; });
        queue.postAfter(std::chrono::milliseconds(150), [&] {
            late = true;
            ranAt = queue.now();
        });
        CancelHandle handle = queue.postAfter(std::chrono::milliseconds(50), [&] { cancelled = true; });
        // True here means the task was still pending and has been withdrawn.
        QVERIFY(handle.cancel());
        QTRY_VERIFY(early);
        QTRY_VERIFY_WITH_TIMEOUT(late, 3000);
        // Checks only the lower bound, since a busy machine may run a task late but must never run
        // it early.
        QVERIFY(ranAt - start >= std::chrono::milliseconds(150));
        // The cancelled task was due 100 ms before the late one, which has run.
        QVERIFY(!cancelled);
    }
};

DIVEZUZ_APP_SUITE(QtMainQueueTest);
#include "QtMainQueueTest.moc"
