/*
 * Exercises the device wrapper and its manager on a simulated HID bus, from plain hidapi calls up
 * to removal reports and concurrent use. A device is typically plugged into the SimHid singleton,
 * opened by path, then written to, read from or unplugged, and the write log and open-handle
 * counts show what reached the bus. The singleton outlives each test, so it is reset before the
 * next. The manager subclasses register recording callbacks in their constructors, so reports can
 * be compared after a call returns or once another thread has delivered them.
 */
#include "TestMain.h"

#include "CHID_Device.h"
#include "HidApi.h"
#include "basicDCHIDManager.h"
#include "hid/SimHid.h"
#include "portwire/DeviceFrame.h"
#include "portwire/MakerVendorId.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Portwire;
using tbhid::SimHid;

namespace {

tbhid::SimDeviceProfile profile(uint16_t pid)
{
    tbhid::SimDeviceProfile s;
    s.vendorId = makerVendorId();
    s.productId = pid;
    // The non-ASCII letter makes the name check in deviceOpenRules depend on a correct conversion
    // to UTF-8.
    s.product = L"KT40 Live ünicode";
    return s;
}

QStringList g_messages;
QtMessageHandler g_previous = nullptr;
// Passes each message on to the previous handler, so g_previous must be set for as long as this
// one is in use.
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    g_messages.append(msg);
    g_previous(type, ctx, msg);
}

// Collects what a call writes to standard output.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 1);
    }
    ~StdoutCapture() { text(); }
    // The first call restores standard output, reads the file and closes it. Later calls, the
    // destructor's included, find m_saved at -1 and return the stored text, so output printed
    // after the first call is not captured.
    QByteArray text()
    {
        if (m_saved >= 0) {
            // The flush has to precede dup2, so that buffered text still ends up in the file.
            std::fflush(stdout);
            dup2(m_saved, 1);
            close(m_saved);
            m_saved = -1;
            std::rewind(m_file);
            char buf[1024];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
                m_text.append(buf, static_cast<int>(n));
            std::fclose(m_file);
        }
        return m_text;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    QByteArray m_text;
};

// The manager with its status reports recorded.
class StatusManager : public basicDCHIDManager
{
public:
    StatusManager()
    {
        // Runs on whichever thread reports the status. Both lists grow under one lock, so an index
        // refers to the same report in each.
        SetStatusCallback([this](int s) {
            QMutexLocker l(&m_mutex);
            m_statuses.append(s);
            m_threads.append(std::this_thread::get_id());
        });
    }
    QList<int> statuses() const
    {
        QMutexLocker l(&m_mutex);
        return m_statuses;
    }
    QList<std::thread::id> threads() const
    {
        QMutexLocker l(&m_mutex);
        return m_threads;
    }

private:
    mutable QMutex m_mutex;
    QList<int> m_statuses;
    QList<std::thread::id> m_threads;
};

// The manager with the data it hands on recorded, and its raw-report entry
// (the path a device's own report callback takes) opened to the test.
class RawReportManager : public StatusManager
{
public:
    RawReportManager()
    {
        SetDataCallback([this](uint8_t* data, int length) {
            m_delivered.append(QByteArray(reinterpret_cast<const char*>(data), length));
        });
    }
    using CHID_DeviceManager::AnalyseRawData;
    QList<QByteArray> delivered() const { return m_delivered; }

private:
    QList<QByteArray> m_delivered;
};

} // namespace

class TestHidDevice : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init before each test function and each data row, so none sees devices or write
    // failures left by the one before.
    void init() { SimHid::instance().reset(); }
    void cleanupTestCase() { SimHid::instance().reset(); }

    void backendBasics()
    {
        QCOMPARE(QByteArray(hidapi::hid_version_str()), QByteArray("0.10.1"));
        QCOMPARE(hidapi::hid_max_input_report_len(nullptr), 0);
        QVERIFY(!hidapi::hid_open_path("/dev/null"));
        const std::string path = SimHid::instance().plug(profile(14));
        // Product id 0 matches any product in an enumeration. The list belongs to the caller, who
        // releases it with hid_free_enumeration.
        hidapi::hid_device_info* list = hidapi::hid_enumerate(makerVendorId(), 0);
        QVERIFY(list);
        QCOMPARE(QByteArray(list->path), QByteArray(path.c_str()));
        QCOMPARE(list->product_id, (unsigned short)14);
        QVERIFY(!list->next);
        hidapi::hid_free_enumeration(list);
    }

    void backendExtras()
    {
        tbhid::SimDeviceProfile s = profile(14);
        s.manufacturer = L"Kelvo";
        s.serialNumber = L"SN1";
        const std::string path = SimHid::instance().plug(s);
        QVERIFY(!hidapi::hid_open(makerVendorId(), 14, L"other"));
        hidapi::hid_device* dev = hidapi::hid_open(makerVendorId(), 14, L"SN1");
        QVERIFY(dev);
        wchar_t text[8];
        QCOMPARE(hidapi::hid_get_manufacturer_string(dev, text, 8), 0);
        QCOMPARE(QString::fromWCharArray(text), QStringLiteral("Kelvo"));
        // The size counts the terminator: room for 3 characters keeps "SN" and drops the "1".
        QCOMPARE(hidapi::hid_get_serial_number_string(dev, text, 3), 0);
        QCOMPARE(QString::fromWCharArray(text), QStringLiteral("SN")); // cut to the buffer
        QCOMPARE(hidapi::hid_max_input_report_len(dev), 65);
        QCOMPARE(hidapi::hid_set_nonblocking(dev, 1), 0);
        unsigned char buf[64];
        QElapsedTimer t;
        t.start();
        // In non-blocking mode an empty queue returns 0 at once; without that switch the read
        // would wait for a report.
        QCOMPARE(hidapi::hid_read(dev, buf, sizeof buf), 0);
        QVERIFY(t.elapsed() < 500);
        const QByteArray f = DeviceFrame::randomRead({0x1008});
        QCOMPARE(hidapi::hid_send_feature_report(dev, reinterpret_cast<const unsigned char*>(f.constData()), 65), 65);
        QCOMPARE(SimHid::instance().writeLog().size(), size_t(1));
        QCOMPARE(QByteArray(hidapi::hid_version_str()), QByteArray("0.10.1"));
        QCOMPARE(int(SimHid::instance().openHandleCount(path)), 1);
        hidapi::hid_close(dev);
        QCOMPARE(int(SimHid::instance().openHandleCount(path)), 0);
    }

    void removalOfOpenDevice()
    {
        const std::string path = SimHid::instance().plug(profile(14));
        StdoutCapture out;
        StatusManager manager;
        manager.setPID_VID(makerVendorId(), 14, path.c_str());
        std::string mutablePath = path;
        QVERIFY(manager.PathConnectDevice(mutablePath.data(), 0));
        SimHid::instance().unplug(path);
        // The removal is reported from another thread, so the test polls until the status is
        // there.
        QTRY_COMPARE(manager.statuses().size(), 1);
        QCOMPARE(manager.statuses().first(), 1);
        QVERIFY(manager.threads().first() != std::this_thread::get_id());
        // The ids are printed as four upper-case hex digits, so product 14 appears as 000E.
        // Reading here relies on the line being printed before the status is reported.
        QVERIFY(out.text().contains(QByteArray("vid:pid=") + QByteArray::number(makerVendorId(), 16).toUpper().rightJustified(4, '0')
                                    + ":000E remhhhhaaaahhhhhhoval\n"));
        // Writes to the device that went away fail; the queue would be dropped.
        const QByteArray f = DeviceFrame::randomRead({0x1008});
        QVERIFY(!manager.ManagerSendData(reinterpret_cast<const uint8_t*>(f.constData())));
    }

    void deviceOpenRules()
    {
        const std::string a = SimHid::instance().plug(profile(14));
        const std::string b = SimHid::instance().plug(profile(31));
        CHID_Device device;
        QVERIFY(!device.OpenDevice(nullptr, 0, 0, nullptr));
        QVERIFY(device.OpenDevice(a.c_str(), 0, 0, nullptr));
        // Opening a device that is already open succeeds but changes nothing: the path stays a and
        // one handle exists. A caller that wants b has to close first.
        QVERIFY(device.OpenDevice(b.c_str(), 0, 0, nullptr));
        QCOMPARE(QByteArray(device.GetDevicePath()), QByteArray(a.c_str()));
        QCOMPARE(device.GetMaxReportLength(), 65);
        QCOMPARE(QString::fromUtf8(device.GetDeviceName()), QStringLiteral("KT40 Live ünicode"));
        QCOMPARE(SimHid::instance().openHandleCount(), 1);
        device.CloseDevice();
        QVERIFY(!device.IsDeviceOpen());
        QCOMPARE(device.GetMaxReportLength(), 0);
        QCOMPARE(SimHid::instance().openHandleCount(), 0);
    }

    void writeLengths_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("reportLength");
        // The rows begin with 0x51, 0xC4 and 0x4B. The report length is 65 after opening, and the
        // write of either of the last two brings it down to 64. The marker row is 1 + 63 bytes, so
        // it also measures 64.
        const QByteArray request = DeviceFrame::randomRead({0x1008});
        QTest::newRow("report id") << request << 65;
        QTest::newRow("frame start") << request.mid(1) << 64;
        QTest::newRow("marker") << (QByteArray(1, '\x4B') + request.mid(1, 63)) << 64;
    }
    void writeLengths()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, reportLength);
        CHID_Device device;
        QVERIFY(device.OpenDevice(SimHid::instance().plug(profile(14)).c_str(), 0, 0, nullptr));
        QVERIFY(device.Write(reinterpret_cast<const uint8_t*>(frame.constData()), unsigned(frame.size())));
        QCOMPARE(device.GetMaxReportLength(), reportLength);
        QCOMPARE(SimHid::instance().writeLog().back().bytes.size(), size_t(frame.size()));
    }

    void writeLogLine()
    {
        CHID_Device device;
        QVERIFY(device.OpenDevice(SimHid::instance().plug(profile(14)).c_str(), 0, 0, nullptr));
        QByteArray frame(30, '\0');
        // Thirty distinct bytes, 0xA0 to 0xBD. The log line shows the first 20, a0 to b3, followed
        // by dots, while its length still says 30.
        for (int i = 0; i < 30; ++i)
            frame[i] = static_cast<char>(0xA0 + i);
        g_messages.clear();
        // The handler is in place just around the write, so the count of one covers nothing else,
        // and a failed comparison prints through the normal handler.
        g_previous = qInstallMessageHandler(collect);
        device.Write(reinterpret_cast<const uint8_t*>(frame.constData()), 30);
        qInstallMessageHandler(g_previous);
        QCOMPARE(g_messages.size(), 1);
        QCOMPARE(g_messages.first(),
                 QStringLiteral("[HID发送] 数据长度:30 内容: a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0 b1 b2 b3..."));
    }

    void readTimesOut()
    {
        CHID_Device device;
        QVERIFY(device.OpenDevice(SimHid::instance().plug(profile(14)).c_str(), 0, 0, nullptr));
        uint8_t buf[64];
        unsigned length = 64;
        QElapsedTimer t;
        t.start();
        QVERIFY(!device.Read(buf, length, 100));
        // Ten milliseconds of slack allow for timer granularity. The length goes in as the buffer
        // size and is set to 0 when the time runs out.
        QVERIFY(t.elapsed() >= 90);
        QCOMPARE(length, 0u);
    }

    void sendDataRules()
    {
        StatusManager manager;
        const QByteArray f = DeviceFrame::randomRead({0x1008});
        const auto* bytes = reinterpret_cast<const uint8_t*>(f.constData());
        QVERIFY(!manager.SendData(bytes, 3, 0)); // empty table
        QVERIFY(!manager.SendData(nullptr, 3, 0));
        const std::string path = SimHid::instance().plug(profile(14));
        std::string p = path;
        QVERIFY(manager.PathConnectDevice(p.data(), 0));
        // More failures are queued than the 3 in the call could use up, so a second try would also
        // fail and show in the attempt count. The later failWrites(0) drops those that remain.
        SimHid::instance().failWrites(5);
        QVERIFY(!manager.SendData(bytes, 3, 0));
        QCOMPARE(SimHid::instance().writeAttempts(), 1); // one write, whatever the retries
        SimHid::instance().failWrites(0);
        QVERIFY(manager.SendData(bytes, 3, 0));
        // The logged size shows that the whole 65-byte frame goes out; the 3 is not a length.
        QCOMPARE(SimHid::instance().writeLog().back().bytes.size(), size_t(65));
    }

    void shortRawReportIsZeroFilled_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("length");
        QTest::newRow("confirm, 6 bytes") << 2 << 6;
        QTest::newRow("random, 6 bytes") << 3 << 6;
        QTest::newRow("continuous, 6 bytes") << 4 << 6;
        QTest::newRow("random, 17 bytes") << 3 << 17;
        QTest::newRow("confirm, 63 bytes") << 2 << 63;
        QTest::newRow("confirm, a whole report") << 2 << 64;
    }
    void shortRawReportIsZeroFilled()
    {
        QFETCH(int, command);
        QFETCH(int, length);
        RawReportManager manager;
        const std::string path = SimHid::instance().plug(profile(14));
        std::string p = path;
        QVERIFY(manager.PathConnectDevice(p.data(), 0));

        // Exactly as long as the report, on the heap: a read past its end is
        // an error under AddressSanitizer.
        std::vector<uint8_t> report(size_t(length), 0x5A);
        // Only the header is overwritten. The bytes after it keep 0x5A, so copied content cannot
        // be mistaken for the zero fill, which is 58 bytes for a 6-byte report and none for a
        // 64-byte one.
        report[0] = 0xC4;
        report[1] = uint8_t(length);
        report[2] = 0;
        report[3] = 0;
        report[4] = uint8_t(command);
        manager.AnalyseRawData(report.data(), length, path.c_str());

        // The check follows without waiting, so the data callback has to run before AnalyseRawData
        // returns.
        QCOMPARE(manager.delivered().size(), 1);
        const QByteArray delivered = manager.delivered().first();
        QCOMPARE(delivered.size(), 64);
        QCOMPARE(delivered.left(length), QByteArray(reinterpret_cast<const char*>(report.data()), length));
        QCOMPARE(delivered.mid(length), QByteArray(64 - length, '\0'));
    }

    void removalMatch_data()
    {
        QTest::addColumn<QString>("eventPath");
        QTest::addColumn<bool>("reported");
        QTest::newRow("same path") << "IOService:/Sim/KT40@1" << true;
        // Paths are compared without regard to letter case, while one differing digit is enough
        // for the event to be ignored.
        QTest::newRow("other case") << "ioservice:/sim/kt40@1" << true;
        QTest::newRow("other path") << "IOService:/Sim/KT40@2" << false;
    }
    void removalMatch()
    {
        QFETCH(QString, eventPath);
        QFETCH(bool, reported);
        StatusManager manager;
        manager.setPID_VID(makerVendorId(), 14, "IOService:/Sim/KT40@1");
        // Nothing is plugged in or opened here; the match rests on the ids and path given to
        // setPID_VID.
        CHID_DeviceManager::HidDeviceChangeCallback(makerVendorId(), 14, eventPath.toUtf8().constData(), 1,
                                                    static_cast<CHID_DeviceManager*>(&manager));
        CHID_DeviceManager::HidDeviceChangeCallback(makerVendorId(), 14, eventPath.toUtf8().constData(), 1, nullptr);
        QCOMPARE(manager.statuses(), reported ? QList<int>{1} : QList<int>{});
    }

    void failedOpenReportsZeroOnlyFor255_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QList<int>>("statuses");
        // With product id 255 a failed open also reports status 0; with 14 nothing is reported and
        // the return value alone tells.
        QTest::newRow("255") << 255 << QList<int>{0};
        QTest::newRow("14") << 14 << QList<int>{};
    }
    void failedOpenReportsZeroOnlyFor255()
    {
        QFETCH(int, pid);
        QFETCH(QList<int>, statuses);
        StatusManager manager;
        manager.setPID_VID(makerVendorId(), pid, "IOService:/nowhere");
        char path[] = "IOService:/nowhere";
        QVERIFY(!manager.PathConnectDevice(path, 0));
        QCOMPARE(manager.statuses(), statuses);
        // This status comes from the connecting call itself, on the caller's thread, unlike that
        // of a removal.
        if (!statuses.isEmpty())
            QCOMPARE(manager.threads().first(), std::this_thread::get_id());
        QCOMPARE(manager.GetDeviceCount(), size_t(0));
    }

    void tableQueries()
    {
        StatusManager manager;
        // An unknown path gives -1; a known one gives its index in the table, 0 for the first
        // device.
        QCOMPARE(manager.IsAvaliableDevice("nope"), -1);
        const std::string path = SimHid::instance().plug(profile(14));
        std::string p = path;
        QVERIFY(manager.PathConnectDevice(p.data(), 0));
        QCOMPARE(manager.GetDeviceCount(), size_t(1));
        QVERIFY(manager.IsDeviceConnect(0));
        QCOMPARE(manager.IsAvaliableDevice(path.c_str()), 0);
        QVERIFY(!manager.IsDeviceConnect(1));
    }

    void reopenClosesTheReplacedDevice()
    {
        StatusManager manager;
        const std::string first = SimHid::instance().plug(profile(14));
        std::string p = first;
        QVERIFY(manager.PathConnectDevice(p.data(), 0));
        // Connecting the same path again has to close the handle it replaces, or the count below
        // would be 2.
        QVERIFY(manager.PathConnectDevice(p.data(), 0)); // the same device again
        QCOMPARE(SimHid::instance().openHandleCount(), 1);
        SimHid::instance().unplug(first);
        const std::string second = SimHid::instance().plug(profile(14));
        std::string q = second;
        QVERIFY(manager.PathConnectDevice(q.data(), 0));
        // One handle in total and one on the second path together show that the handle on the
        // first is gone.
        QCOMPARE(SimHid::instance().openHandleCount(), 1);
        QCOMPARE(SimHid::instance().openHandleCount(second), 1);
    }

    void readWhileReplacingAndWriting()
    {
        // Reads, writes and replacing the open device at once, for TSan.
        StatusManager manager;
        auto regs = std::make_shared<tbhid::RegisterMap>();
        const std::string path = SimHid::instance().plug(profile(14), regs);
        std::string p = path;
        QVERIFY(manager.PathConnectDevice(p.data(), 0));
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop)
                manager.receiveData(false);
        });
        std::thread writer([&] {
            const QByteArray f = DeviceFrame::continuousRead(11, 3);
            while (!stop) {
                // The result is ignored, because a write may fall in the moment when the device is
                // being replaced.
                manager.ManagerSendData(reinterpret_cast<const uint8_t*>(f.constData()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        for (int i = 0; i < 20; ++i) {
            std::string again = path;
            QVERIFY(manager.PathConnectDevice(again.data(), 0));
        }
        stop = true;
        // The order matters: stop is set first, so a reader woken from a blocking receive sees it
        // and leaves. Woken earlier, it could go round the loop and block again, holding up the
        // join.
        manager.WakeReaders();
        reader.join();
        writer.join();
        // After 21 connects one handle is left, so each replacement closed the one before it.
        QCOMPARE(SimHid::instance().openHandleCount(), 1);
    }
};

TB_TEST_GUILESS_MAIN(TestHidDevice)
#include "tst_hiddevice.moc"
