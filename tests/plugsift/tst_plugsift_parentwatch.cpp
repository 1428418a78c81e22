// The watch on the program that started the worker.
#include "TestMain.h"

#include "ParentWatch.h"

#include <QProcess>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <unistd.h>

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
    static bool startStandIn(QProcess& process)
    {
        process.start("sleep", {"60"});
        return process.waitForStarted(10000);
    }
    static void end(QProcess& process)
    {
        process.kill();
        process.waitForFinished(10000);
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
        QProcess standIn;
        QVERIFY(startStandIn(standIn));
        const pid_t pid = pid_t(standIn.processId());
        QVERIFY(ParentWatch::parentAlive(pid, false));
        // Named as our parent, but it is not: that counts as handed over.
        QVERIFY(!ParentWatch::parentAlive(pid, true));
        QVERIFY(ParentWatch::parentAlive(::getppid(), true));
        end(standIn);
        QVERIFY(!ParentWatch::parentAlive(pid, false));
    }

    void stopsThenForcesTheExit()
    {
        QProcess standIn;
        QVERIFY(startStandIn(standIn));
        std::atomic<int> gone {0};
        std::atomic<int> forced {0};
        const qint64 pid = standIn.processId();
        ParentWatch watch(pid_t(pid), [&] { ++gone; }, [&] { ++forced; }, {10, 50});
        watch.start();
        QTest::qWait(50);
        QCOMPARE(gone.load(), 0);
        end(standIn);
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
        QProcess standIn;
        QVERIFY(startStandIn(standIn));
        std::atomic<int> gone {0};
        std::atomic<int> forced {0};
        {
            ParentWatch watch(pid_t(standIn.processId()), [&] { ++gone; }, [&] { ++forced; }, {10, 60000});
            watch.start();
            end(standIn);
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
