/*
 * Tests how KelvoHIDManager moves data through its send and receive threads, with SimHid as the
 * device at the other end. Frames go in through DC_AddSendData(), leave on the send thread and are
 * read back from the simulation's write log; injected reports and register replies come back as
 * blockReceiveData signals. openDevice() has to run before a test touches m_manager, except where
 * a test builds a manager without a device. SimHid and the manager outlive a test body that
 * returns early, so cleanup() takes both down.
 */
#include "TestMain.h"

#include "ManagerFixture.h"

#include "portwire/DeviceFrame.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <atomic>

using namespace Portwire;
using tbhid::SimHid;

namespace {

QByteArray frameFor(quint16 address)
{
    return DeviceFrame::randomRead({address});
}

// A snapshot of the writes that succeeded, in order. Failed ones appear only in writeAttempts(),
// which is why some tests compare both.
QList<QByteArray> written()
{
    QList<QByteArray> out;
    for (const auto& r : SimHid::instance().writeLog())
        out.append(QByteArray(reinterpret_cast<const char*>(r.bytes.data()), static_cast<int>(r.bytes.size())));
    return out;
}

// Counts log lines that contain a text.
QAtomicInt g_lines;
QByteArray g_needle;
std::atomic<QtMessageHandler> g_previous{nullptr};
// qInstallMessageHandler() takes a plain function pointer, so the state lives in globals. Messages
// can come from any thread, hence the atomics; each one is also passed on, so the test log stays
// complete.
void countingHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (msg.toUtf8().contains(g_needle))
        g_lines.fetchAndAddRelaxed(1);
    g_previous.load()(type, ctx, msg);
}

} // namespace

class TestSendReceive : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestManager> m_manager;
    std::string m_path;

    // Plugs a device, replaces the manager and waits for the open. The return value of the open
    // call is not looked at: if it was turned down, no signal comes and the 5 second wait ends in
    // false.
    bool openDevice(const std::shared_ptr<tbhid::RegisterMap>& registers = {})
    {
        m_path = SimHid::instance().plug(kt40Profile(14), registers);
        m_manager = std::make_unique<TestManager>();
        QSignalSpy done(m_manager.get(), &KelvoHIDManager::hidConnectFinished);
        m_manager->openHIDHandleAsync(QString::fromStdString(m_path), makerVendorId(), 14, 0);
        return done.wait(5000) && done.first().first().toBool();
    }

private slots:
    void init() { SimHid::instance().reset(); }
    void cleanup()
    {
        // Comes first, because a check that fails in the stalled row returns with writes still
        // blocked, and the manager's send thread may be stuck in one when it is destroyed. The
        // simulation is reset last, after its user is gone.
        SimHid::instance().setWritesBlocked(false);
        m_manager.reset();
        SimHid::instance().reset();
    }

    void framesGoOutInOrderEvery20ms()
    {
        QVERIFY(openDevice());
        // Different addresses make the frames differ, so the comparison shows their order and not
        // just their number.
        const QByteArray a = frameFor(1), b = frameFor(2), c = frameFor(3);
        m_manager->DC_AddSendData(a);
        m_manager->DC_AddSendData(b);
        QTest::qWait(60);
        QVERIFY(written().isEmpty()); // nothing goes out without the send thread
        m_manager->createKelvoSendDataThread();
        m_manager->DC_AddSendData(c);
        QTRY_COMPARE(written().size(), 3);
        QCOMPARE(written(), (QList<QByteArray>{a, b, c}));
        // One frame per 20 ms tick. A tick that comes late is followed by one
        // on the original beat, so a single gap may be short on a loaded
        // machine; three frames still span at least one whole interval.
        const auto log = SimHid::instance().writeLog();
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(log.back().when - log.front().when);
        QVERIFY2(span.count() >= 20, qPrintable(QString::number(span.count())));
    }

    // With nothing queued the thread sleeps: frames queued after a quiet
    // spell still go out on the beat, and a stop ends the sleeping thread.
    void framesQueuedAfterAQuietSpellGoOut()
    {
        QVERIFY(openDevice());
        m_manager->createKelvoSendDataThread();
        const QByteArray a = frameFor(1), b = frameFor(2), c = frameFor(3);
        m_manager->DC_AddSendData(a);
        QTRY_COMPARE(written().size(), 1);
        QTest::qWait(100);
        m_manager->DC_AddSendData(b);
        m_manager->DC_AddSendData(c);
        QTRY_COMPARE(written(), (QList<QByteArray>{a, b, c}));
        const auto log = SimHid::instance().writeLog();
        // From a to c. As b and c are queued after the 100 ms pause, a shorter gap is not possible
        // unless they were sent ahead of time.
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(log.back().when - log.front().when);
        QVERIFY2(gap.count() >= 100, qPrintable(QString::number(gap.count())));
        QTest::qWait(60);
        m_manager->closeKelvoSendDataThread();
        // close has to end a thread that is asleep on an empty queue, and ending it must not write
        // anything more.
        QCOMPARE(written().size(), 3);
    }

    void failedWriteDropsTheQueue()
    {
        QVERIFY(openDevice());
        SimHid::instance().failWrites(1, 1); // the second write fails
        const QByteArray a = frameFor(1), b = frameFor(2), c = frameFor(3), d = frameFor(4);
        m_manager->DC_AddSendData(a);
        m_manager->DC_AddSendData(b);
        m_manager->DC_AddSendData(c);
        // The thread starts after all three are queued, so c is certain to be waiting when the
        // write of b fails.
        m_manager->createKelvoSendDataThread();
        QTRY_COMPARE(SimHid::instance().writeAttempts(), 2);
        QTest::qWait(100);
        QCOMPARE(SimHid::instance().writeAttempts(), 2); // c went with the queue
        QCOMPARE(written(), QList<QByteArray>{a});
        // The failure costs the queued frames but neither the thread nor the connection: d goes
        // out without a restart.
        m_manager->DC_AddSendData(d);
        QTRY_COMPARE(written(), (QList<QByteArray>{a, d}));
    }

    void framesSurviveAThreadRestart()
    {
        QVERIFY(openDevice());
        QList<QByteArray> frames;
        // Thirty frames at one per 20 ms take about 600 ms, so the close after the third finds
        // most of them still queued.
        for (quint16 i = 0; i < 30; ++i) {
            frames.append(frameFor(i));
            m_manager->DC_AddSendData(frames.last());
        }
        m_manager->createKelvoSendDataThread();
        QTRY_VERIFY(written().size() >= 3);
        m_manager->closeKelvoSendDataThread();
        m_manager->createKelvoSendDataThread(); // same turn as the close: no new thread yet
        const int sent = static_cast<int>(written().size());
        QVERIFY(sent < 30);
        // The wait turns the event loop, so the end of the old thread gets processed, and it spans
        // four ticks in which nothing may be sent. The create call after it starts a real thread,
        // and the remaining frames follow in order.
        QTest::qWait(80);
        QCOMPARE(int(written().size()), sent);
        m_manager->createKelvoSendDataThread();
        QTRY_COMPARE_WITH_TIMEOUT(written().size(), 30, 5000);
        QCOMPARE(written(), frames);
    }

    void shortFramesArePaddedLongOnesRefused()
    {
        QVERIFY(openDevice());
        const QByteArray shortFrame = frameFor(7).left(10);
        // One byte more than the 65 of a frame. It is dropped without a trace, so the short frame
        // queued after it is the first in the log.
        m_manager->DC_AddSendData(QByteArray(66, '\x51'));
        m_manager->DC_AddSendData(shortFrame);
        m_manager->DC_AddSendData(QByteArray());
        m_manager->createKelvoSendDataThread();
        QTRY_COMPARE(written().size(), 2);
        // The 10 bytes are filled up with 55 zeros to 65. The empty array is not dropped but
        // padded the same way into a frame of zeros.
        QCOMPARE(written().at(0), shortFrame + QByteArray(55, '\0'));
        QCOMPARE(written().at(1), QByteArray(65, '\0'));
    }

    void flushSendQueue_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // Bounds are loose for busy machines; what matters is at once, before
        // the 400 ms deadline, or only after five unchanged polls.
        QTest::newRow("no send thread") << "nothread" << 0 << 50;
        QTest::newRow("empty queue") << "empty" << 0 << 50;
        // The limit of 380 lies below the 400 ms passed to flushSendQueue(), so this row and the
        // next fail if the flush runs into its deadline instead of giving up earlier.
        QTest::newRow("no device") << "nodevice" << 0 << 380;
        QTest::newRow("stalled writes") << "stalled" << 95 << 380;
        QTest::newRow("normal") << "normal" << 20 << 450;
    }
    void flushSendQueue()
    {
        QFETCH(QString, situation);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        // No device is opened here, but the send thread is still created and frames are still
        // queued, so the flush has to notice that they cannot leave.
        if (situation == "nodevice") {
            m_manager = std::make_unique<TestManager>();
        } else {
            QVERIFY(openDevice());
        }
        if (situation != "nothread") {
            m_manager->createKelvoSendDataThread();
            QTest::qWait(30);
        }
        if (situation == "stalled")
            SimHid::instance().setWritesBlocked(true);
        // The row without a send thread queues frames as well: there the flush must return at once
        // although the queue is not empty.
        if (situation != "empty") {
            for (quint16 i = 0; i < 4; ++i)
                m_manager->DC_AddSendData(frameFor(i));
        }
        QElapsedTimer t;
        t.start();
        m_manager->flushSendQueue(400);
        const qint64 took = t.elapsed();
        QVERIFY2(took >= minMs && took <= maxMs, qPrintable(QString::number(took)));
        // Polled rather than compared once, which lets the last frame reach the log shortly after
        // the flush returns.
        if (situation == "normal")
            QTRY_COMPARE(written().size(), 4);
        SimHid::instance().setWritesBlocked(false);
    }

    void receiveFilter()
    {
        QVERIFY(openDevice());
        QList<QByteArray> received;
        // With this as the context object, signals from the receive thread are queued to the
        // test's thread, so the list needs no lock.
        connect(m_manager.get(), &KelvoHIDManager::blockReceiveData, this,
                [&](const QByteArray& r) { received.append(r); });
        m_manager->createKelvoReceiveDataThread();
        QByteArray full(64, '\0');
        // The bytes run from 0x80 to 0xBF, so none is zero and a lost, shifted or padded byte
        // would show.
        for (int i = 0; i < 64; ++i)
            full[i] = static_cast<char>(i + 0x80);
        // Three reports go in and two come out: this one is filtered, the 17-byte reply arrives
        // padded with 47 zeros to 64, and the full one passes unchanged although it does not begin
        // with C4.
        SimHid::instance().injectReport(m_path, {0xC4, 0x00, 0x01, 0x02});
        const QByteArray reply = QByteArray::fromHex("C4110000060B000300010002000300" "11FF");
        SimHid::instance().injectReport(m_path, std::vector<uint8_t>(reply.begin(), reply.end()));
        SimHid::instance().injectReport(m_path, std::vector<uint8_t>(full.begin(), full.end()));
        QTRY_COMPARE(received.size(), 2);
        QTest::qWait(50);
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(0), reply + QByteArray(64 - reply.size(), '\0'));
        QCOMPARE(received.at(1), full);
    }

    void versionsThroughBothThreads()
    {
        QVERIFY(openDevice(kt40Registers()));
        QList<QByteArray> received;
        connect(m_manager.get(), &KelvoHIDManager::blockReceiveData, this,
                [&](const QByteArray& r) { received.append(r); });
        m_manager->createKelvoSendDataThread();
        m_manager->createKelvoReceiveDataThread();
        m_manager->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        m_manager->DC_AddSendData(DeviceFrame::continuousRead(16, 3));
        QTRY_COMPARE(received.size(), 2);
        const auto pc = DeviceFrame::parseReply(received.at(0));
        const auto otg = DeviceFrame::parseReply(received.at(1));
        // Both results are tested before they are dereferenced, since a reply that does not parse
        // gives an empty one.
        QVERIFY(pc && otg);
        QCOMPARE(pc->start, quint16(11));
        QCOMPARE(pc->values, (QList<quint16>{1, 2, 3}));
        // The two replies arrive in the order of the requests, so the second holds the three
        // registers from 16 on.
        QCOMPARE(otg->values, (QList<quint16>{1, 0, 5}));
    }

    void receiveThreadIsCreatedOnce()
    {
        QVERIFY(openDevice());
        g_lines = 0;
        // Thread creation is counted through this log line, so its text must match the manager's
        // message exactly; rewording either one gives a count of 0.
        g_needle = "[KelvoHIDManager] 创建接收线程";
        g_previous = qInstallMessageHandler(countingHandler);
        m_manager->createKelvoReceiveDataThread();
        m_manager->createKelvoReceiveDataThread();
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the counting handler installed for later tests.
        qInstallMessageHandler(g_previous.load());
        QCOMPARE(g_lines.loadRelaxed(), 1);
    }

    void createAndCloseStress()
    {
        QVERIFY(openDevice(kt40Registers()));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i) {
            m_manager->createKelvoSendDataThread();
            m_manager->createKelvoReceiveDataThread();
            // Every third round queues a frame, 34 of the 100, so the threads are closed both idle
            // and with work at hand.
            if (i % 3 == 0)
                m_manager->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
            m_manager->closeKelvoReceiveDataThread();
            m_manager->closeKelvoSendDataThread();
            // Without this the next round's create calls would still find the old threads
            // unfinished and start nothing, as framesSurviveAThreadRestart() shows for the send
            // thread.
            QCoreApplication::processEvents(); // the finished notifications
        }
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
    }
};

TB_TEST_GUILESS_MAIN(TestSendReceive)
#include "tst_sendreceive.moc"
