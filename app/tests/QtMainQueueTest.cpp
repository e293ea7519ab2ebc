// The main queue on Qt's loop: order, the thread tasks run on, delays and cancelling.
#include "AppTestSupport.h"

#include "app/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

using namespace divezuz;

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
        poster.join();
        QTRY_COMPARE(ran.size(), std::size_t(100));
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(ran[static_cast<std::size_t>(i)], i);
            QCOMPARE(threads[static_cast<std::size_t>(i)], QCoreApplication::instance()->thread());
        }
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
        QVERIFY(handle.cancel());
        QTRY_VERIFY(early);
        QTRY_VERIFY_WITH_TIMEOUT(late, 3000);
        QVERIFY(ranAt - start >= std::chrono::milliseconds(150));
        // The cancelled task was due 100 ms before the late one, which has run.
        QVERIFY(!cancelled);
    }
};

DIVEZUZ_APP_SUITE(QtMainQueueTest);
#include "QtMainQueueTest.moc"
