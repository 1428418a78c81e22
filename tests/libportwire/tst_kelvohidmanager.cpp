#include "TestMain.h"

#include "ManagerFixture.h"

#include <QSignalSpy>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Portwire;
using tbhid::SimHid;

Q_DECLARE_METATYPE(QList<QString>)

class TestKelvoHIDManager : public QObject
{
    Q_OBJECT
private:
    // Opens path on m and waits for the result.
    static bool openAndWait(KelvoHIDManager& m, const std::string& path, int pid)
    {
        // The spy exists before the open starts, so a result that arrives early is still recorded.
        // False stands for three outcomes alike: the open was not started, no result came within 5
        // seconds, or the result was a failure.
        QSignalSpy done(&m, &KelvoHIDManager::hidConnectFinished);
        if (!m.openHIDHandleAsync(QString::fromStdString(path), makerVendorId(), pid, 0))
            return false;
        if (!done.wait(5000))
            return false;
        return done.first().first().toBool();
    }

private slots:
    // The managers are locals of the tests, so the previous one is already destroyed when the
    // simulation is reset here.
    void init() { SimHid::instance().reset(); }
    void cleanupTestCase() { SimHid::instance().reset(); }

    void noDeviceAtStartThenPlug()
    {
        TestManager m;
        QSignalSpy list(&m, &KelvoHIDManager::deviceListChanged);
        // A start without devices must stay silent: an empty list is not announced, and the first
        // signal belongs to the plug below.
        QTest::qWait(200);
        QCOMPARE(list.count(), 0);
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        QTRY_COMPARE(list.count(), 1);
        QCOMPARE(list.first().at(0).value<QList<QString>>(), QList<QString>{QString::fromStdString(path)});
        QCOMPARE(list.first().at(1).value<QList<int>>(), QList<int>{14});
        QTest::qWait(50);
        QCOMPARE(list.count(), 1);
    }

    void deviceAtStartIsAnnouncedOnce()
    {
        // Both devices are there before the manager is, so a single signal has to carry both ids.
        // One signal per device would push the count past 1.
        SimHid::instance().plug(kt40Profile(14));
        SimHid::instance().plug(kt40Profile(31));
        TestManager m;
        QSignalSpy list(&m, &KelvoHIDManager::deviceListChanged);
        QTRY_COMPARE(list.count(), 1);
        QCOMPARE(list.first().at(1).value<QList<int>>(), (QList<int>{14, 31}));
        QTest::qWait(150); // the monitor's first two looks change nothing
        QCOMPARE(list.count(), 1);
    }

    void replugWithChangedProductId()
    {
        const std::string first = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        QSignalSpy list(&m, &KelvoHIDManager::deviceListChanged);
        QTRY_COMPARE(list.count(), 1);
        SimHid::instance().unplug(first);
        const std::string second = SimHid::instance().plug(kt40Profile(0xFF));
        // The unplug and the plug may be noticed as two changes or as one, so the number of
        // signals is left open and the last one decides. Waiting for the new path keeps the check
        // from stopping at an intermediate list.
        QTRY_VERIFY(!list.isEmpty()
                    && list.last().at(0).value<QList<QString>>() == QList<QString>{QString::fromStdString(second)});
        QCOMPARE(list.last().at(1).value<QList<int>>(), QList<int>{0xFF});
    }

    void listAppends()
    {
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        QList<QString> paths{QStringLiteral("kept")};
        QList<int> pids{7};
        // The lists are extended, not replaced: the entry "kept" with id 7 stays in front and the
        // device lands behind it at the same index in both.
        m.getKelvoHIDListPath(paths, pids);
        QCOMPARE(paths, (QList<QString>{QStringLiteral("kept"), QString::fromStdString(path)}));
        QCOMPARE(pids, (QList<int>{7, 14}));
        // When enumeration fails, the paths already in the list stay, so the size is still 2
        // rather than 3 or 0. hasPcDevice() then answers false although the device is still
        // plugged in.
        SimHid::instance().setEnumerationFails(true);
        m.getKelvoHIDListPath(paths, pids);
        QCOMPARE(paths.size(), 2);
        QVERIFY(!m.hasPcDevice());
    }

    // Qt Test calls this first and then runs hasPcDevice() once per row, each time with init()
    // before it, so devices do not pile up across rows.
    void hasPcDevice_data()
    {
        QTest::addColumn<QList<int>>("pids");
        QTest::addColumn<bool>("expected");
        QTest::newRow("R2 PC") << QList<int>{14} << true;
        QTest::newRow("R1 PC") << QList<int>{1} << true;
        QTest::newRow("pid 2") << QList<int>{2} << true;
        QTest::newRow("Lite") << QList<int>{4} << true;
        QTest::newRow("pid 5") << QList<int>{5} << true;
        QTest::newRow("pid 3 only") << QList<int>{3} << false;
        QTest::newRow("R1 OTG") << QList<int>{0x12} << false;
        QTest::newRow("R2 OTG") << QList<int>{0x1F} << false;
        QTest::newRow("R2 update mode") << QList<int>{0xFF} << false;
        QTest::newRow("R1 update mode") << QList<int>{0x10} << false;
        // One matching id is enough, even when a device that does not count comes first in the
        // list.
        QTest::newRow("OTG and PC") << QList<int>{0x1F, 14} << true;
        QTest::newRow("none") << QList<int>{} << false;
    }
    void hasPcDevice()
    {
        QFETCH(QList<int>, pids);
        QFETCH(bool, expected);
        // One simulated device is plugged per id; the "none" row plugs nothing and so covers the
        // empty enumeration.
        for (int pid : pids)
            SimHid::instance().plug(kt40Profile(static_cast<uint16_t>(pid)));
        TestManager m;
        QCOMPARE(m.hasPcDevice(), expected);
        QVERIFY(!KelvoHIDManager::isPcNormalPid(0));
    }

    void openEmptyPathDoesNothing()
    {
        TestManager m;
        QSignalSpy done(&m, &KelvoHIDManager::hidConnectFinished);
        // An empty path is turned down in the call itself: the return value is the whole answer
        // and hidConnectFinished does not follow, so a caller must not wait for it after false.
        QVERIFY(!m.openHIDHandleAsync(QString(), makerVendorId(), 14, 0));
        QTest::qWait(50);
        QCOMPARE(done.count(), 0);
    }

    void secondOpenWhilePendingIsIgnored()
    {
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        // The delay keeps the first open pending while the second call is made. Without it the
        // first could already be finished and the second would be a new open.
        SimHid::instance().setOpenDelay(100);
        TestManager m;
        QSignalSpy done(&m, &KelvoHIDManager::hidConnectFinished);
        QVERIFY(m.openHIDHandleAsync(QString::fromStdString(path), makerVendorId(), 14, 0));
        // The ignored call returns true as well, so true means that an open is under way, not that
        // this call gets a signal of its own.
        QVERIFY(m.openHIDHandleAsync(QString::fromStdString(path), makerVendorId(), 14, 0));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.first().first().toBool(), true);
        // Longer than the 100 ms open delay, so a second open, had one been started, would have
        // finished and been counted.
        QTest::qWait(150);
        QCOMPARE(done.count(), 1);
        QVERIFY(m.getConnected());
        QCOMPARE(SimHid::instance().openHandleCount(path), 1);
    }

    void refusedOpen_data()
    {
        QTest::addColumn<int>("pid");
        // Tells whether a refused open is expected to send status 0 ahead of its result: 255 does,
        // 14 sends the result alone.
        QTest::addColumn<bool>("statusZero");
        QTest::newRow("pid 14") << 14 << false;
        QTest::newRow("pid 255") << 255 << true;
    }
    void refusedOpen()
    {
        QFETCH(int, pid);
        QFETCH(bool, statusZero);
        const std::string path = SimHid::instance().plug(kt40Profile(static_cast<uint16_t>(pid)));
        SimHid::instance().refuseOpens(1);
        TestManager m;
        QStringList order;
        QMutex orderMutex;
        // Direct connections run these handlers in the emitting thread at the moment of the emit,
        // so the list shows the true order of the two signals. As that may not be the test's
        // thread, the mutex guards the list.
        connect(&m, &KelvoHIDManager::blockHidConnetStatus, &m, [&](int s) {
            QMutexLocker l(&orderMutex);
            order << QStringLiteral("status %1").arg(s);
        }, Qt::DirectConnection);
        connect(&m, &KelvoHIDManager::hidConnectFinished, &m, [&](bool ok) {
            QMutexLocker l(&orderMutex);
            order << QStringLiteral("finished %1").arg(ok);
        }, Qt::DirectConnection);
        QVERIFY(!openAndWait(m, path, pid));
        QVERIFY(!m.getConnected());
        QMutexLocker l(&orderMutex);
        const QStringList expected = statusZero ? QStringList{"status 0", "finished 0"} : QStringList{"finished 0"};
        QCOMPARE(order, expected);
    }

    void unplugOfOpenDevice()
    {
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        QSignalSpy list(&m, &KelvoHIDManager::deviceListChanged);
        // The first announcement is awaited before anything else, so the count of 2 after the
        // unplug means exactly one more signal, the empty list.
        QTRY_COMPARE(list.count(), 1);
        Recorder<int> status;
        QThread* mainThread = QThread::currentThread();
        // The direct connection matters: a queued handler would run on the main thread and hide
        // which thread sent the status.
        connect(&m, &KelvoHIDManager::blockHidConnetStatus, &m,
                [&](int s) { status.add(s, QThread::currentThread() == mainThread); }, Qt::DirectConnection);
        QVERIFY(openAndWait(m, path, 14));
        QVERIFY(m.getConnected());

        SimHid::instance().unplug(path);
        QTRY_VERIFY(status.count() >= 1);
        QTRY_COMPARE(list.count(), 2);
        QTest::qWait(50);
        // One or two reports of the same loss are accepted, as long as each carries 1 and at least
        // one came from another thread.
        QVERIFY(status.count() <= 2);
        for (int s : status.values())
            QCOMPARE(s, 1);
        QVERIFY(status.onMainThread().contains(false)); // the device's own thread reported it
        QVERIFY(!m.getConnected());
        QVERIFY(list.last().at(0).value<QList<QString>>().isEmpty());
    }

    void replugAndReopenLeavesOneHandle()
    {
        const std::string first = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        QVERIFY(openAndWait(m, first, 14));
        SimHid::instance().unplug(first);
        // The loss must have been noticed before the replug, otherwise the second open would meet
        // a manager that still counts as connected.
        QTRY_VERIFY(!m.getConnected());
        const std::string second = SimHid::instance().plug(kt40Profile(14));
        QVERIFY(openAndWait(m, second, 14));
        // The total and the count for the second path are both 1, so no handle is left on the
        // first path.
        QCOMPARE(SimHid::instance().openHandleCount(), 1);
        QCOMPARE(SimHid::instance().openHandleCount(second), 1);
    }

    void releaseClosesAndReportsZero()
    {
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        QVERIFY(openAndWait(m, path, 14));
        // Balances the release() below: one acquire and one release bring the count to zero, which
        // triggers the teardown under test.
        m.acquire();
        m.createKelvoSendDataThread();
        m.createKelvoReceiveDataThread();
        // Created after the open, so it holds nothing but what release() sends. The count is read
        // straight after the call, without turning the event loop.
        QSignalSpy status(&m, &KelvoHIDManager::blockHidConnetStatus);
        m.release();
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().first().toInt(), 0);
        QVERIFY(!m.getConnected());
        // A queued frame is not sent any more: the send thread is gone.
        m.DC_AddSendData(DeviceFrame_randomRead());
        // Four of the send thread's 20 ms ticks, enough for a surviving thread to write the frame.
        QTest::qWait(80);
        QCOMPARE(SimHid::instance().writeLog().size(), size_t(0));
        m.release(); // count -1: the same steps again, no hang
        QCOMPARE(status.count(), 2);
        QCOMPARE(status.last().first().toInt(), 0);
    }

    // After the last release nothing of the manager's devices may run: a
    // device left open reports its unplug on its own thread, and that report
    // (a status signal and log lines) could outlive whoever still listens.
    void releaseLeavesNoDeviceOpen_data()
    {
        QTest::addColumn<bool>("openUnderWay");
        QTest::newRow("device open") << false;
        QTest::newRow("open under way") << true;
    }
    void releaseLeavesNoDeviceOpen()
    {
        QFETCH(bool, openUnderWay);
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        m.acquire();
        QSignalSpy done(&m, &KelvoHIDManager::hidConnectFinished);
        if (openUnderWay) {
            SimHid::instance().setOpenDelay(150);
            QVERIFY(m.openHIDHandleAsync(QString::fromStdString(path), makerVendorId(), 14, 0));
        } else {
            QVERIFY(openAndWait(m, path, 14));
            // The successful open is dropped from the record, so the final count is 0 in this row
            // and 1 in the row with the open under way.
            done.clear();
        }
        Recorder<int> status;
        QThread* mainThread = QThread::currentThread();
        connect(&m, &KelvoHIDManager::blockHidConnetStatus, &m,
                [&](int s) { status.add(s, QThread::currentThread() == mainThread); }, Qt::DirectConnection);

        m.release();
        // Checked without any waiting: in both rows the handle must be gone by the time release()
        // returns.
        QCOMPARE(SimHid::instance().openHandleCount(), 0);
        QCOMPARE(status.values(), QList<int>{0});

        if (openUnderWay) {
            // The open that was under way reports that it did not leave a device open.
            QTRY_COMPARE(done.count(), 1);
            QCOMPARE(done.first().first().toBool(), false);
        }
        QVERIFY(!m.getConnected());
        // With no handle left, the unplug has nobody to report it, so the recorded statuses stay
        // at the single 0 from release().
        SimHid::instance().unplug(path);
        QTest::qWait(100);
        QCOMPARE(status.values(), QList<int>{0});
        QCOMPARE(done.count(), openUnderWay ? 1 : 0);
    }

    // The quit's last release() does not hang on an open that hangs in the
    // system: it stops waiting, closes and reports as ever, and the open,
    // when it ends at last, closes what it opened and reports failure. The
    // manager opens again afterwards.
    void releaseDoesNotWaitForAHungOpen()
    {
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        SimHid::instance().setOpenDelay(-1); // the open answers only when told
        TestManager m;
        m.acquire();
        QSignalSpy done(&m, &KelvoHIDManager::hidConnectFinished);
        Recorder<int> status;
        connect(&m, &KelvoHIDManager::blockHidConnetStatus, &m, [&](int s) { status.add(s, true); },
                Qt::DirectConnection);
        QVERIFY(m.openHIDHandleAsync(QString::fromStdString(path), makerVendorId(), 14, 0));

        // Only a safety net, so a release that waits for the open fails here
        // instead of hanging the run: it lets the open answer.
        std::mutex watchMutex;
        std::condition_variable watchWake;
        bool released = false;
        bool watchdogFired = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(watchMutex);
            // The predicate covers a release that finishes before this thread starts waiting, as
            // well as spurious wakeups. It turns false only after the full 60 seconds.
            if (!watchWake.wait_for(lock, std::chrono::seconds(60), [&] { return released; })) {
                watchdogFired = true;
                SimHid::instance().setOpenDelay(0);
            }
        });
        m.release();
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            released = true;
        }
        watchWake.notify_all();
        // Joined before the check, because a failing QVERIFY2 returns at once and destroying a
        // joinable std::thread ends the process. The join also orders the write to watchdogFired
        // before the read.
        watchdog.join();
        QVERIFY2(!watchdogFired, "release() waited for the hung open");

        QCOMPARE(status.values(), QList<int>{0});
        QVERIFY(!m.getConnected());
        // No result yet, since the open is still hanging although release() has returned. This
        // also makes the wait below catch the late result and not an earlier one.
        QCOMPARE(done.count(), 0);

        SimHid::instance().setOpenDelay(0);
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(SimHid::instance().openHandleCount(), 0);
        QVERIFY(!m.getConnected());
        SimHid::instance().unplug(path);
        QTest::qWait(100);
        QCOMPARE(status.values(), QList<int>{0});

        const std::string again = SimHid::instance().plug(kt40Profile(14));
        // The release above dropped the count to zero, so a new use of the same manager starts
        // with its own acquire().
        m.acquire();
        QVERIFY(openAndWait(m, again, 14));
        QVERIFY(m.getConnected());
        m.release();
        QCOMPARE(SimHid::instance().openHandleCount(), 0);
    }

    void disconnectDeviceReportsTheId()
    {
        const std::string path = SimHid::instance().plug(kt40Profile(14));
        TestManager m;
        QVERIFY(openAndWait(m, path, 14));
        QSignalSpy status(&m, &KelvoHIDManager::blockHidConnetStatus);
        // Passing 0 sends a status but leaves the device open, while 1 below closes it and arrives
        // in the signal as the same number.
        QVERIFY(m.disconnectDevice(0));
        QCOMPARE(status.count(), 1);
        QVERIFY(m.getConnected());
        QVERIFY(m.disconnectDevice(1));
        QCOMPARE(status.last().first().toInt(), 1);
        QVERIFY(!m.getConnected());
    }

    void monitorStartStopNeverHangs()
    {
        TestManager m;
        QElapsedTimer t;
        t.start();
        // Each round stops a monitor and starts it again at once. A hundred rounds in under 5
        // seconds allow 50 ms a round on average, so a stop that sits out a long poll interval
        // would fail.
        for (int i = 0; i < 100; ++i) {
            m.stopDeviceMonitor();
            m.startDeviceMonitor();
        }
        m.stopDeviceMonitor();
        QVERIFY(t.elapsed() < 5000);
    }

    void instanceIsOne() { QCOMPARE(KelvoHIDManager::instance(), KelvoHIDManager::instance()); }

private:
    static QByteArray DeviceFrame_randomRead();
};

#include "portwire/DeviceFrame.h"
// Defined after the class because DeviceFrame.h is included just above. The address does not
// matter to the one caller, which checks that nothing is written.
QByteArray TestKelvoHIDManager::DeviceFrame_randomRead()
{
    return Portwire::DeviceFrame::randomRead({0x1008});
}

// The test class is defined in a .cpp file, so moc's output for it has to be included at the end.
TB_TEST_GUILESS_MAIN(TestKelvoHIDManager)
#include "tst_kelvohidmanager.moc"
