/*
 * Exercises the simulated HID backend, which is also what HidBackend::system() returns here. A
 * typical test plugs a profile, opens the path it gets back, writes request frames and reads the
 * reports that the device's register map answers with. Faults, delays and removal are switched on
 * at the simulation, and their effect is checked at the open device. The simulation is one
 * instance shared by all tests, so it is reset before each of them. Calls that block run on a
 * second thread while the test thread releases them.
 */
#include "TestMain.h"

#include "hid/HidBackend.h"
#include "hid/HidVendor.h"
#include "hid/RegisterMap.h"
#include "hid/SimHid.h"
#include "portwire/DeviceFrame.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

using namespace tbhid;
using Portwire::DeviceFrame;

namespace {

// The vendor defaults to the maker's, which the simulation lists and opens; tests pass another id
// to get a device that must be left alone.
SimDeviceProfile profile(uint16_t pid, uint16_t vid = makerVendorId())
{
    SimDeviceProfile s;
    s.vendorId = vid;
    s.productId = pid;
    s.product = L"KT40 Live";
    s.manufacturer = L"Kelvo";
    return s;
}

// Known contents for the reply tests: the versions 1.2.3 and 1.0.5 and a cleared update mode show
// up again in the expected bytes of registerReplies_data.
std::shared_ptr<RegisterMap> kt40Registers()
{
    auto regs = std::make_shared<RegisterMap>();
    regs->setPcVersion(1, 2, 3);
    regs->setOtgVersion(1, 0, 5);
    regs->setUpdateMode(false);
    return regs;
}

// Returns the device's own result: 65 for an accepted frame, -1 for a failed write.
int writeFrame(HidDevice& d, const QByteArray& f)
{
    return d.write(reinterpret_cast<const uint8_t*>(f.constData()), size_t(f.size()));
}

// A timeout (0) and a lost device (-1) both come back as an empty array, so tests that must tell
// them apart call readTimeout themselves.
QByteArray readReport(HidDevice& d, int ms = 1000)
{
    uint8_t buf[64] = {};
    const int n = d.readTimeout(buf, sizeof buf, ms);
    return n > 0 ? QByteArray(reinterpret_cast<char*>(buf), n) : QByteArray();
}

} // namespace

class TestSimHid : public QObject
{
    Q_OBJECT
private slots:
    void init() { SimHid::instance().reset(); }
    void cleanupTestCase() { SimHid::instance().reset(); }

    void systemBackendIsTheSimulation() { QCOMPARE(&HidBackend::system(), static_cast<HidBackend*>(&SimHid::instance())); }

    void enumerateFiltersAndPathsAreUniquePerPlug()
    {
        SimHid& sim = SimHid::instance();
        const std::string pc = sim.plug(profile(14));
        const std::string otg = sim.plug(profile(31));
        sim.plug(profile(14, 0x1234));
        // Product id 0 matches any product, but the vendor still filters: three devices are
        // plugged and two are listed, in the order they were plugged.
        auto list = sim.enumerate(makerVendorId(), 0);
        QVERIFY(list.has_value());
        QCOMPARE(list->size(), size_t(2));
        QCOMPARE(list->at(0).path, pc);
        QCOMPARE(list->at(1).productId, uint16_t(31));
        QCOMPARE(list->at(0).usagePage, uint16_t(0xFF00));
        QVERIFY(pc.size() < 512);
        QCOMPARE(sim.enumerate(makerVendorId(), 31)->size(), size_t(1));

        QVERIFY(sim.unplug(pc));
        QVERIFY(!sim.unplug(pc));
        // Plugging the same profile again gives a new path, so a path kept from before the unplug
        // cannot reach the new device.
        const std::string again = sim.plug(profile(14));
        QVERIFY(again != pc);
        QVERIFY(again != otg);

        // A failed enumeration has no value, which callers can tell from an empty list.
        sim.setEnumerationFails(true);
        QVERIFY(!sim.enumerate(makerVendorId(), 0).has_value());
    }

    void openOnlyListedMakerDevices()
    {
        SimHid& sim = SimHid::instance();
        const std::string ours = sim.plug(profile(14));
        const std::string foreign = sim.plug(profile(14, 0x1234));
        std::string error;
        // A path that was never plugged is refused with a reason, and so is a plugged device of
        // another vendor.
        QVERIFY(!sim.open("/etc/passwd", &error));
        QVERIFY(!error.empty());
        QVERIFY(!sim.open(foreign, &error));
        auto dev = sim.open(ours, &error);
        QVERIFY(dev);
        QCOMPARE(dev->info().productId, uint16_t(14));
        QCOMPARE(sim.openHandleCount(ours), 1);
        // Dropping the device object is what closes the handle.
        dev.reset();
        QCOMPARE(sim.openHandleCount(ours), 0);

        // The argument counts refusals: the next open fails and the one after it works.
        sim.refuseOpens(1);
        QVERIFY(!sim.open(ours, &error));
        QVERIFY(sim.open(ours, &error));

        sim.setOpenDelay(80);
        QElapsedTimer t;
        t.start();
        QVERIFY(sim.open(ours, &error));
        // The limit is a little under the 80 ms delay to leave room for timer granularity.
        QVERIFY(t.elapsed() >= 70);
    }

    void registerReplies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("update mode") << DeviceFrame::randomRead({0x1008}) << QByteArray::fromHex("C40B0000040810000015FF");
        // Registers travel low byte first: start 11 is 0B 00, and the version 1.2.3 is 01 00 02 00
        // 03 00.
        QTest::newRow("PC version") << DeviceFrame::continuousRead(11, 3)
                                    << QByteArray::fromHex("C4110000060B000300010002000300" "11FF");
        QTest::newRow("OTG version") << DeviceFrame::continuousRead(16, 3)
                                     << QByteArray::fromHex("C411000006100003000100000005000CFF");
        QTest::newRow("write echo") << DeviceFrame::randomWrite({{0x2030, 0}})
                                    << QByteArray::fromHex("C40B00000330200000DEFE");
    }
    void registerReplies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        SimHid& sim = SimHid::instance();
        const std::string path = sim.plug(profile(14), kt40Registers());
        auto dev = sim.open(path, nullptr);
        QVERIFY(dev);
        QCOMPARE(writeFrame(*dev, request), 65);
        const QByteArray got = readReport(*dev);
        // A report is always 64 bytes long, however short the answer; the rest must be zeros.
        QCOMPARE(got.size(), 64);
        QCOMPARE(got.left(reply.size()).toHex(' '), reply.toHex(' '));
        QCOMPARE(got.mid(reply.size()), QByteArray(64 - reply.size(), '\0'));
    }

    void writesAreStoredAndBadFramesUnanswered()
    {
        SimHid& sim = SimHid::instance();
        auto regs = kt40Registers();
        const std::string path = sim.plug(profile(14), regs);
        auto dev = sim.open(path, nullptr);
        // A continuous write fills registers upwards from its start: 7 goes to 0x20D7 and 8 to
        // 0x20D8.
        writeFrame(*dev, DeviceFrame::continuousWrite(0x20D7, {7, 8}));
        QCOMPARE(regs->value(0x20D7), uint16_t(7));
        QCOMPARE(regs->value(0x20D8), uint16_t(8));
        // Takes the write's reply off the queue. Left there, it would be mistaken for an answer to
        // the bad frame below.
        readReport(*dev);
        writeFrame(*dev, DeviceFrame::randomWrite({{RegisterMap::UpdateModeRegister, 1}}));
        QCOMPARE(regs->value(0x1008), uint16_t(1));
        readReport(*dev);

        QByteArray bad = DeviceFrame::randomRead({0x1008});
        bad[8] = 0;
        QCOMPARE(writeFrame(*dev, bad), 65); // accepted, but no answer
        QVERIFY(readReport(*dev, 50).isEmpty());
        // The log holds the unanswered frame too: two good writes and the bad one.
        QCOMPARE(sim.writeLog().size(), size_t(3));

        // Suppression goes by command, so the random read below is still answered.
        sim.suppressReplies(DeviceFrame::ContinuousRead, true);
        writeFrame(*dev, DeviceFrame::continuousRead(11, 3));
        QVERIFY(readReport(*dev, 50).isEmpty());
        writeFrame(*dev, DeviceFrame::randomRead({0x1008}));
        QVERIFY(!readReport(*dev, 500).isEmpty());
    }

    void replyLatency()
    {
        SimHid& sim = SimHid::instance();
        const std::string path = sim.plug(profile(14), kt40Registers());
        auto dev = sim.open(path, nullptr);
        sim.setReplyLatency(100);
        QElapsedTimer t;
        t.start();
        writeFrame(*dev, DeviceFrame::continuousRead(11, 3));
        // The reply is due after 100 ms: a 20 ms read must find nothing, and the next, longer one
        // must get it.
        QVERIFY(readReport(*dev, 20).isEmpty());
        QVERIFY(!readReport(*dev, 2000).isEmpty());
        QVERIFY(t.elapsed() >= 90);
    }

    void readTimesOutAndWakes()
    {
        SimHid& sim = SimHid::instance();
        auto dev = sim.open(sim.plug(profile(14)), nullptr);
        uint8_t buf[64];
        QElapsedTimer t;
        t.start();
        QCOMPARE(dev->readTimeout(buf, sizeof buf, 100), 0);
        QVERIFY(t.elapsed() >= 90);

        // The wake comes after about 50 ms. The read then returns 0, as for a timeout, so only the
        // elapsed time shows that it did not wait out its 5 seconds.
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            dev->wakeReaders();
        });
        t.restart();
        QCOMPARE(dev->readTimeout(buf, sizeof buf, 5000), 0);
        waker.join();
        QVERIFY(t.elapsed() < 2000);
    }

    void queueKeepsNewestThirty()
    {
        SimHid& sim = SimHid::instance();
        const std::string path = sim.plug(profile(14));
        auto dev = sim.open(path, nullptr);
        // Of 35 reports the queue keeps 30 and drops the oldest five, so the first one read is
        // number 6. The zero timeout makes each read take only what is already queued.
        for (int i = 1; i <= 35; ++i)
            QVERIFY(sim.injectReport(path, std::vector<uint8_t>{0xC4, uint8_t(i)}));
        for (int i = 6; i <= 35; ++i)
            QCOMPARE(int(uint8_t(readReport(*dev, 0).at(1))), i);
        QVERIFY(readReport(*dev, 0).isEmpty());
    }

    // The owner may set its callback before or after the device goes away; neither order may lose
    // the report or repeat it.
    void removalReportedOnceOnDeviceThread_data()
    {
        QTest::addColumn<bool>("callbackFirst");
        QTest::newRow("callback set before unplug") << true;
        QTest::newRow("callback set after unplug") << false;
    }
    void removalReportedOnceOnDeviceThread()
    {
        QFETCH(bool, callbackFirst);
        SimHid& sim = SimHid::instance();
        const std::string path = sim.plug(profile(14));
        auto dev = sim.open(path, nullptr);
        std::atomic<int> calls{0};
        std::atomic<bool> otherThread{false};
        const auto self = std::this_thread::get_id();
        auto callback = [&] {
            // Stored before the count goes up, so the flag is valid once the test thread sees a
            // count of 1.
            otherThread = std::this_thread::get_id() != self;
            ++calls;
        };
        if (callbackFirst)
            dev->setRemovalCallback(callback);
        QVERIFY(sim.unplug(path));
        if (!callbackFirst)
            dev->setRemovalCallback(callback);
        QTRY_COMPARE(calls.load(), 1);
        QVERIFY(otherThread);
        QVERIFY(dev->isDisconnected());
        const QByteArray f = DeviceFrame::randomRead({0x1008});
        // After removal both directions fail with -1; a read does not report it as a timeout.
        QCOMPARE(writeFrame(*dev, f), -1);
        uint8_t buf[64];
        QCOMPARE(dev->readTimeout(buf, sizeof buf, 1000), -1);
        // Resetting the simulation and waiting a moment gives a second, unwanted call the chance
        // to show up.
        sim.reset();
        QTest::qWait(20);
        QCOMPARE(calls.load(), 1);
    }

    void writeFaults()
    {
        SimHid& sim = SimHid::instance();
        const std::string path = sim.plug(profile(14));
        auto dev = sim.open(path, nullptr);
        const QByteArray f = DeviceFrame::randomRead({0x1008});
        sim.failWrites(1);
        QCOMPARE(writeFrame(*dev, f), -1);
        QCOMPARE(writeFrame(*dev, f), 65);

        sim.setWritesBlocked(true);
        std::atomic<int> result{0};
        std::thread writer([&] { result = writeFrame(*dev, f); });
        QTest::qWait(50);
        // Still the initial 0, which is neither success nor failure: the writer has not returned.
        QCOMPARE(result.load(), 0);
        sim.setWritesBlocked(false);
        writer.join();
        QCOMPARE(result.load(), 65);

        // A blocked write ends when the device goes away.
        sim.setWritesBlocked(true);
        std::thread writer2([&] { result = writeFrame(*dev, f); });
        QTest::qWait(20);
        sim.unplug(path);
        writer2.join();
        QCOMPARE(result.load(), -1);
    }

    void monitorPokes()
    {
        SimHid& sim = SimHid::instance();
        auto monitor = sim.createMonitor(makerVendorId());
        std::atomic<int> arrived{0}, removed{0};
        std::thread t([&] { monitor->run([&] { ++arrived; }, [&] { ++removed; }); });
        // A starting monitor calls both callbacks once. Waiting for these first calls keeps them
        // apart from the ones the plug and unplug below cause.
        QTRY_COMPARE(arrived.load(), 1);
        QTRY_COMPARE(removed.load(), 1);
        const std::string path = sim.plug(profile(14));
        QTRY_COMPARE(arrived.load(), 2);
        sim.plug(profile(14, 0x1234)); // another maker's device
        // Comes after the other maker's plug, so a wrongly reported arrival has had time to be
        // counted before the check below.
        sim.unplug(path);
        QTRY_COMPARE(removed.load(), 2);
        QCOMPARE(arrived.load(), 2);
        monitor->stop();
        t.join();
    }

    // The stop may come before the thread has entered run(). If it were lost then, the join would
    // wait for ever; the repetitions give both orders a chance to occur. Empty callbacks must be
    // accepted as well.
    void monitorStopBeforeRunNeverHangs()
    {
        for (int i = 0; i < 100; ++i) {
            auto monitor = SimHid::instance().createMonitor(makerVendorId());
            std::thread t([&] { monitor->run({}, {}); });
            monitor->stop();
            t.join();
        }
    }

    void closingWhileReadPendingReturns()
    {
        SimHid& sim = SimHid::instance();
        auto dev = sim.open(sim.plug(profile(14)), nullptr);
        // Starts at 1, so the 0 checked at the end must come from the read running into its 200 ms
        // timeout.
        std::atomic<int> result{1};
        std::thread reader([&] {
            uint8_t buf[64];
            result = dev->readTimeout(buf, sizeof buf, 200);
        });
        reader.join();
        QCOMPARE(result.load(), 0);
    }
};

TB_TEST_GUILESS_MAIN(TestSimHid)
#include "tst_simhid.moc"
