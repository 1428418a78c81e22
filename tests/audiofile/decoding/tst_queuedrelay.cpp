// The relay that brings what other threads find to the thread of the object
// that wants it: every call comes on the owner's thread, each thread's in
// its order; once the owner lets go, no call reaches it, however the threads
// go on posting, also after the owner is deleted.
#include "QueuedRelay.h"
#include "TestMain.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class RelayOwner : public QObject
{
public:
    void take(int thread, int number)
    {
        if (QThread::currentThread() != thread_)
            ++elsewhere;
        if (letGo)
            ++late;
        if (number != next[size_t(thread)]++)
            ++outOfOrder;
        ++calls;
    }

    QThread* thread_ = QThread::currentThread();
    std::vector<int> next = std::vector<int>(4, 0);
    int calls = 0;
    int elsewhere = 0;
    int outOfOrder = 0;
    int late = 0;
    bool letGo = false;
};

} // namespace

class TestQueuedRelay : public QObject
{
    Q_OBJECT

private slots:
    void callsComeOnTheOwnersThreadInOrder()
    {
        RelayOwner owner;
        QueuedRelay relay(&owner);
        constexpr int kEach = 2000;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&relay, t] {
                for (int i = 0; i < kEach; ++i)
                    relay.post<RelayOwner>([t, i](RelayOwner* o) { o->take(t, i); });
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QTRY_COMPARE(owner.calls, 4 * kEach);
        QCOMPARE(owner.elsewhere, 0);
        QCOMPARE(owner.outOfOrder, 0);
    }

    // The threads post on while the owner lets go, and after it is gone.
    void nothingComesAfterLetGo()
    {
        auto owner = std::make_unique<RelayOwner>();
        auto relay = std::make_shared<QueuedRelay>(owner.get());
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([relay, t, &stop, &posted] {
                for (int i = 0; !stop.load(); ++i) {
                    relay->post<RelayOwner>([t, i](RelayOwner* o) { o->take(t, i); });
                    ++posted;
                }
            });
        }
        QTRY_VERIFY(owner->calls > 100);
        relay->letGo();
        owner->letGo = true;
        QCoreApplication::processEvents();
        QCOMPARE(owner->late, 0);
        const int before = posted.load();
        owner.reset();
        // Posted to nobody: a call that still came would reach freed memory.
        QTRY_VERIFY(posted.load() > before + 1000);
        QCoreApplication::processEvents();
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        QCoreApplication::processEvents();
    }
};

TB_TEST_GUILESS_MAIN(TestQueuedRelay)
#include "tst_queuedrelay.moc"
