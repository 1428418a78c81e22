// The watch on the program that started the worker.
#include "TestMain.h"

#include "ParentWatch.h"


#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The watch logs from its own thread: collected here under a lock rather
// than through the test framework's handler.
QMutex s_mutex;
QStringList s_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&s_mutex);
    s_messages << message;
}
QStringList messages()
{
    QMutexLocker lock(&s_mutex);
    return s_messages;
}
} // namespace

class TestPlugsiftParentWatch : public QObject
{
    Q_OBJECT

private:
    // A process that stands in for the parent, ended when the test says.
    // Spawned rather than forked: a forked child of this threaded process
    // would upset the thread sanitizer's bookkeeping.
    static pid_t startStandIn()
    {
        pid_t pid = 0;
        char sleepName[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleepName, seconds, nullptr};
        return ::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0 ? pid : 0;
    }
    // Ended and reaped: only then is the pid gone.
    static void end(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    QtMessageHandler m_previous = nullptr;

private slots:
    void init()
    {
        {
            QMutexLocker lock(&s_mutex);
            s_messages.clear();
        }
        m_previous = qInstallMessageHandler(collect);
    }
    void cleanup() { qInstallMessageHandler(m_previous); }

    void aliveUntilGone()
    {
        const pid_t pid = startStandIn();
        QVERIFY(pid > 0);
        QVERIFY(ParentWatch::parentAlive(pid, false));
        // Named as our parent, but it is not: that counts as handed over.
        QVERIFY(!ParentWatch::parentAlive(pid, true));
        QVERIFY(ParentWatch::parentAlive(::getppid(), true));
        end(pid);
        QVERIFY(!ParentWatch::parentAlive(pid, false));
    }

    void stopsThenForcesTheExit()
    {
        const pid_t pid = startStandIn();
        QVERIFY(pid > 0);
        std::atomic<int> gone {0};
        std::atomic<int> forced {0};
        ParentWatch watch(pid, [&] { ++gone; }, [&] { ++forced; }, {10, 50});
        watch.start();
        QTest::qWait(50);
        QCOMPARE(gone.load(), 0);
        end(pid);
        QTRY_COMPARE_WITH_TIMEOUT(gone.load(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(forced.load(), 1, 5000);
        QCOMPARE(gone.load(), 1);
        const QStringList logged = messages();
        QCOMPARE(logged.size(), 2);
        QCOMPARE(logged[0], QStringLiteral("[Plugsift] Parent process %1 is gone, stopping the scan").arg(pid));
        QCOMPARE(logged[1], QStringLiteral("[Plugsift] Scan did not stop after the parent process ended, exiting"));
    }

    // A worker that stopped in time is not forced out.
    void endingInTimeCancelsTheForcedExit()
    {
        const pid_t pid = startStandIn();
        QVERIFY(pid > 0);
        std::atomic<int> gone {0};
        std::atomic<int> forced {0};
        {
            ParentWatch watch(pid, [&] { ++gone; }, [&] { ++forced; }, {10, 60000});
            watch.start();
            end(pid);
            QTRY_COMPARE_WITH_TIMEOUT(gone.load(), 1, 5000);
        }
        QCOMPARE(forced.load(), 0);
    }

    void livingParentIsLeftAlone()
    {
        std::atomic<int> gone {0};
        {
            ParentWatch watch(::getppid(), [&] { ++gone; }, [] {}, {5, 5});
            watch.start();
            QTest::qWait(100);
        }
        QCOMPARE(gone.load(), 0);
    }
};

TB_TEST_GUILESS_MAIN(TestPlugsiftParentWatch)
#include "tst_plugsift_parentwatch.moc"
