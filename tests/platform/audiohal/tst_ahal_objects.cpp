// Objects and properties: ids, dead objects, UID translation, rates and
// sizes, the USB registry and fault injection.

#include "SimAudioHal.h"
#include "SimDevices.h"
#include "TestMain.h"

#include <set>
#include <thread>

using namespace ahal;

// Exercises the simulated layer's objects: what they answer while alive, after removal, and when a
// fault is injected. The tests build their own SimAudioHal, add devices or processes from
// profiles, and use the returned ids for the queries that follow. Queries mostly return a status
// and write the value through a reference, so status and value are checked separately. Changes
// made through the layer also land in an event log that tells the program's own requests from
// outside ones. The last test adds processes from several threads at once.
class TestAhalObjects : public QObject
{
    Q_OBJECT

private slots:
    void statusCodesKeepTheirValues()
    {
        // Compared with literal numbers so that any change to the constants fails here, even if
        // the rest of the code still agrees with itself.
        QCOMPARE(kBadObject, 560947818);
        QCOMPARE(kUnknownProperty, 2003332927);
        QCOMPARE(kUnsupportedFormat, 560226676);
        QCOMPARE(kIllegalOperation, 1852797029);
    }

    void propertiesOfADevice()
    {
        SimAudioHal hal;
        // The first argument becomes the device UID and the second its buffer size, as the checks
        // on "iface" and 512 below show.
        const ObjectId dev = hal.addDevice(simInterface("iface", 512));
        std::string s;
        QCOMPARE(hal.objectName(dev, s), kNoError);
        QCOMPARE(s, std::string("R2 Sim"));
        QCOMPARE(hal.manufacturer(dev, s), kNoError);
        QCOMPARE(s, std::string("Kelvo Audio"));
        QCOMPARE(hal.deviceUid(dev, s), kNoError);
        QCOMPARE(s, std::string("iface"));
        std::vector<uint32_t> layout;
        QCOMPARE(hal.streamConfiguration(dev, Scope::Input, layout), kNoError);
        // One entry per stream, holding its channel count: two stereo inputs here, and a single
        // four-channel output below. The stream list further down has two inputs to match.
        QCOMPARE(layout, (std::vector<uint32_t>{2, 2}));
        QCOMPARE(hal.streamConfiguration(dev, Scope::Output, layout), kNoError);
        QCOMPARE(layout, (std::vector<uint32_t>{4}));
        uint32_t v = 0;
        QCOMPARE(hal.bufferFrameSize(dev, Scope::Global, v), kNoError);
        QCOMPARE(v, 512u);
        QCOMPARE(hal.latency(dev, Scope::Input, v), kNoError);
        QCOMPARE(v, 24u);
        QCOMPARE(hal.safetyOffset(dev, Scope::Output, v), kNoError);
        QCOMPARE(v, 16u);
        std::vector<ValueRange> rates;
        QCOMPARE(hal.availableNominalSampleRates(dev, rates), kNoError);
        QCOMPARE(rates.size(), size_t(6));
        // Checks the count and the two ends of the list: six rates, the first starting at 44100
        // and the last at 192000.
        QCOMPARE(rates.front().minimum, 44100.0);
        QCOMPARE(rates.back().minimum, 192000.0);
        std::vector<ObjectId> streams;
        QCOMPARE(hal.streams(dev, Scope::Input, streams), kNoError);
        QCOMPARE(streams.size(), size_t(2));
        QCOMPARE(hal.streamLatency(streams[0], v), kNoError);
        QVERIFY(hal.hasProperty(kSystemObject, {selector::kTranslateUidToDevice}));
        QVERIFY(hal.hasProperty(dev, {selector::kNominalSampleRate}));
        // A process property is not offered by a device, so hasProperty depends on the kind of
        // object and not just on the selector.
        QVERIFY(!hal.hasProperty(dev, {selector::kProcessPid}));
    }

    void idsAreNeverReused()
    {
        std::set<ObjectId> seen;
        SimAudioHal hal;
        ObjectId dev = hal.addDevice(simInterface("x"));
        for (int i = 0; i < 5; ++i) {
            // insert reports false in second when the id is already in the set, so a repeated id
            // fails here.
            QVERIFY(seen.insert(dev).second);
            // Brings the same device back under a new id, which takes the place of the old one for
            // the next round.
            dev = hal.reenumerate(dev);
            QVERIFY(dev != kUnknownObject);
        }
        SimAudioHal other;
        // Ids are not reused across layers either: a second instance with the same UID must not
        // hand out an id seen in the first.
        QVERIFY(!seen.count(other.addDevice(simInterface("x"))));
    }

    void deadDeviceAnswersBadObject()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("gone"));
        QCOMPARE(hal.translateUidToDevice("gone"), dev);
        QCOMPARE(hal.removeDevice(dev), kNoError);
        // This lookup has no status to return; an unknown UID is reported as kUnknownObject.
        QCOMPARE(hal.translateUidToDevice("gone"), kUnknownObject);
        std::string s;
        double rate = 0;
        uint32_t v = 0;
        std::vector<uint32_t> layout;
        IoProcId proc = 0;
        // Reads, writes and callback creation all answer kBadObject for a removed device, and so
        // does removing it a second time.
        QCOMPARE(hal.objectName(dev, s), kBadObject);
        QCOMPARE(hal.nominalSampleRate(dev, rate), kBadObject);
        QCOMPARE(hal.setNominalSampleRate(dev, 48000), kBadObject);
        QCOMPARE(hal.bufferFrameSize(dev, Scope::Global, v), kBadObject);
        QCOMPARE(hal.streamConfiguration(dev, Scope::Input, layout), kBadObject);
        QCOMPARE(hal.createIOProcIDWithBlock(dev, [](auto, auto, auto, auto, auto) {}, proc), kBadObject);
        QCOMPARE(hal.removeDevice(dev), kBadObject);
        std::vector<ObjectId> list;
        // The list belongs to the system and not to the dead device, so the query still succeeds
        // and is merely empty.
        QCOMPARE(hal.devices(list), kNoError);
        QVERIFY(list.empty());
    }

    void deviceListKeepsItsOrder()
    {
        SimAudioHal hal;
        const ObjectId a = hal.addDevice(simInterface("a"));
        const ObjectId b = hal.addDevice(simInterface("b"));
        // The second argument is the position in the list. With 0, c goes in front of a and b,
        // which were appended in the order they were added.
        const ObjectId c = hal.addDevice(simInterface("c"), 0);
        std::vector<ObjectId> list;
        hal.devices(list);
        QCOMPARE(list, (std::vector<ObjectId>{c, a, b}));
    }

    // The limits 8 and 8192 are themselves accepted; 4 and 16384 lie outside them.
    void bufferSize_data()
    {
        QTest::addColumn<uint32_t>("frames");
        QTest::addColumn<int>("status");
        QTest::newRow("smallest") << 8u << int(kNoError);
        QTest::newRow("largest") << 8192u << int(kNoError);
        QTest::newRow("too small") << 4u << int(kUnsupportedFormat);
        QTest::newRow("too large") << 16384u << int(kUnsupportedFormat);
    }
    void bufferSize()
    {
        QFETCH(uint32_t, frames);
        QFETCH(int, status);
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("a", 512));
        QCOMPARE(hal.setBufferFrameSize(dev, frames), Status(status));
        uint32_t now = 0;
        hal.bufferFrameSize(dev, Scope::Output, now);
        // A refused size must leave the old one in place: asking for 4 returns kUnsupportedFormat
        // and the device still reports 512.
        QCOMPARE(now, status == kNoError ? frames : 512u);
    }

    // Rows cover the name match and the search depth. Letter case is ignored, but the whole name
    // must match, so "ToneBench 2x2" does not find "ToneBench 2x2 Live". A record at depth 7 is
    // still found, one at depth 8 is not.
    void usbIdsByRegistryName_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("found");
        QTest::newRow("exact") << "ToneBench 2x2 Live" << 0 << true;
        QTest::newRow("case") << "tonebench 2X2 live" << 3 << true;
        QTest::newRow("deepest parent") << "ToneBench 2x2 Live" << 7 << true;
        QTest::newRow("too deep") << "ToneBench 2x2 Live" << 8 << false;
        QTest::newRow("other name") << "ToneBench 2x2" << 0 << false;
    }
    void usbIdsByRegistryName()
    {
        QFETCH(QString, query);
        QFETCH(int, depth);
        QFETCH(bool, found);
        SimAudioHal hal;
        DeviceProfile profile = simInterface("a");
        profile.usb = DeviceProfile::UsbRecord{"ToneBench 2x2 Live", 0x1234, 7, depth};
        hal.addDevice(profile);
        int vid = 0, pid = 0;
        QCOMPARE(hal.usbIdsForDeviceName(query.toStdString(), vid, pid), found);
        // The ids are compared only after a hit; a miss is judged by the return value alone.
        if (found) {
            QCOMPARE(vid, 0x1234);
            QCOMPARE(pid, 7);
        }
    }

    void faultInjection()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("a"));
        // A one-shot fault: the next creation fails and the one after it succeeds.
        hal.failNext(SimAudioHal::Op::CreateIOProc, kUnspecifiedError);
        IoProcId proc = 0;
        QCOMPARE(hal.createIOProcIDWithBlock(dev, [](auto, auto, auto, auto, auto) {}, proc), kUnspecifiedError);
        QCOMPARE(hal.createIOProcIDWithBlock(dev, [](auto, auto, auto, auto, auto) {}, proc), kNoError);
        // Unlike failNext, this fault stays until clearFaults, which is why the name is read twice
        // before clearing.
        hal.failProperty(dev, selector::kName, kUnknownProperty);
        std::string name;
        QCOMPARE(hal.objectName(dev, name), kUnknownProperty);
        QCOMPARE(hal.objectName(dev, name), kUnknownProperty);
        hal.clearFaults();
        QCOMPARE(hal.objectName(dev, name), kNoError);
        hal.destroyIOProcID(dev, proc);
    }

    void eventsTellOwnChangesFromOutsideOnes()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("a"));
        QCOMPARE(hal.setNominalSampleRate(dev, 96000), kNoError);
        // An outside request for a rate the device does not support. It changes nothing, yet it is
        // logged with its status.
        QCOMPARE(hal.setRateFromOutside(dev, 12345), kUnsupportedFormat);
        QCOMPARE(hal.setBufferFrameSize(dev, 256), kNoError);
        const auto events = hal.events();
        // The two rate requests and the buffer size change, in call order. Adding the device
        // leaves no entry of its own.
        QCOMPARE(events.size(), size_t(3));
        QCOMPARE(events[0].call, std::string("setNominalSampleRate"));
        QCOMPARE(events[0].value, 96000.0);
        QVERIFY(!events[0].outside);
        QVERIFY(events[1].outside);
        QCOMPARE(events[1].status, kUnsupportedFormat);
        QCOMPARE(events[2].call, std::string("setBufferFrameSize"));
        QCOMPARE(events[2].object, dev);
        // The log keeps the calling thread, so a test can tell where a change was made.
        QCOMPARE(events[2].thread, std::this_thread::get_id());
        hal.clearEvents();
        QVERIFY(hal.events().empty());
    }

    void processObjects()
    {
        SimAudioHal hal;
        ProcessProfile profile;
        profile.pid = 501;
        profile.bundleId = "com.example.tone";
        profile.runningOutput = false;
        const ObjectId p = hal.addProcess(profile);
        std::vector<ObjectId> list;
        QCOMPARE(hal.processObjects(list), kNoError);
        QCOMPARE(list, std::vector<ObjectId>{p});
        int32_t pid = 0;
        QCOMPARE(hal.processPid(p, pid), kNoError);
        QCOMPARE(pid, 501);
        std::string bundle;
        QCOMPARE(hal.processBundleId(p, bundle), kNoError);
        QCOMPARE(bundle, std::string("com.example.tone"));
        // Starts at a value the property should not return, so reading 0 proves that the call
        // wrote it.
        uint32_t running = 9;
        QCOMPARE(hal.processIsRunningOutput(p, running), kNoError);
        QCOMPARE(running, 0u);
        QCOMPARE(hal.removeProcess(p), kNoError);
        QCOMPARE(hal.processPid(p, pid), kBadObject);
    }

    // Programs start on many threads at once: each add answers with the id
    // of the process it added, never with one another thread added after it.
    void concurrentAddsAnswerTheirOwnProcess()
    {
        SimAudioHal hal;
        constexpr int kThreads = 4;
        constexpr int kEach = 50;
        // Sized up front, so the outer vector does not reallocate while threads run and each
        // thread appends only to its own inner vector.
        std::vector<std::vector<ObjectId>> ids(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&hal, &ids, t] {
                for (int i = 0; i < kEach; ++i) {
                    ProcessProfile profile;
                    // Gives every process a pid that names its thread and round: t = 2, i = 7
                    // gives 3007. With 50 rounds the ranges 1000 apart cannot meet.
                    profile.pid = 1000 * (t + 1) + i;
                    profile.runningOutput = false;
                    ids[t].push_back(hal.addProcess(profile));
                }
            });
        }
        // The ids may be read only after all writers have ended.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kEach; ++i) {
                int32_t pid = 0;
                // Looks up the pid behind each returned id; an id belonging to another thread's
                // process would show a different pid.
                QCOMPARE(hal.processPid(ids[t][i], pid), kNoError);
                QCOMPARE(pid, 1000 * (t + 1) + i);
            }
        }
        std::vector<ObjectId> list;
        QCOMPARE(hal.processObjects(list), kNoError);
        // All 4 * 50 = 200 processes must be listed, so no add was lost.
        QCOMPARE(int(list.size()), kThreads * kEach);
    }
};

TB_TEST_GUILESS_MAIN(TestAhalObjects)
#include "tst_ahal_objects.moc"
