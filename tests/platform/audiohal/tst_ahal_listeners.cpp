// Property listeners: the notification thread, removal, and the delayed,
// announced rate change.

#include "SimAudioHal.h"
#include "SimDevices.h"
#include "TestMain.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace ahal;

namespace {

// Records what a simulated audio layer announces and checks when, how often and on which thread it
// does so. The tests register Recorder::proc with a Recorder as its client pointer, provoke
// changes through SimAudioHal, and call waitNotificationsIdle before they read counts, because
// delivery runs on another thread. The recorder's mutex guards the call list and the thread set,
// while its atomics let a test watch or hold a call still in progress. Rate changes take effect
// after a configurable delay, so several tests set that delay before they ask for a new rate.
struct Recorder {
    std::mutex m;
    std::vector<std::pair<ObjectId, uint32_t>> calls;
    std::set<std::thread::id> threads;
    // Number of calls to proc currently running, raised on entry and lowered on the way out.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> entered{false};
    // Makes proc wait for gate before it returns. It is off by default, so that most recorders
    // return at once.
    std::atomic<bool> holdUntilOpened{false};
    std::atomic<bool> gate{false};

    // Static, so that it can serve as a plain callback; the recorder travels in the client
    // pointer. The same function and client are passed again to remove the listener.
    static Status proc(ObjectId object, uint32_t n, const PropertyAddress* addresses, void* client)
    {
        auto* self = static_cast<Recorder*>(client);
        // fetch_add returns the count from before this call. A lone call sees 0; a second one
        // entering while the first is still inside sees 1 and is counted as an overlap.
        if (self->inside.fetch_add(1) != 0)
            ++self->overlaps;
        {
            // The lock ends with this block, before the wait on the gate, so count() does not
            // block while a call is being held.
            std::lock_guard<std::mutex> lock(self->m);
            for (uint32_t i = 0; i < n; ++i)
                self->calls.emplace_back(object, addresses[i].selector);
            self->threads.insert(std::this_thread::get_id());
        }
        // Set after the call has been recorded, so a test that sees entered also finds the entry
        // in calls.
        self->entered = true;
        while (self->holdUntilOpened && !self->gate)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set before inside drops, so once inside is back to 0 after a call, finished is already
        // true.
        self->finished = true;
        self->inside.fetch_sub(1);
        return kNoError;
    }
    // Counts announced addresses, not calls to proc: one call carrying two addresses with the same
    // selector adds two.
    size_t count(uint32_t sel)
    {
        std::lock_guard<std::mutex> lock(m);
        return size_t(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.second == sel; }));
    }
};

} // namespace

class TestAhalListeners : public QObject
{
    Q_OBJECT

private slots:
    void deviceListChangesAreAnnounced()
    {
        SimAudioHal hal;
        Recorder rec;
        // Registered before anything changes, so the very first device added is counted too.
        QCOMPARE(hal.addPropertyListener(kSystemObject, {selector::kDevices}, &Recorder::proc, &rec), kNoError);
        const ObjectId dev = hal.addDevice(simInterface());
        hal.removeDevice(dev);
        ProcessProfile app;
        app.pid = 77;
        const ObjectId p = hal.addProcess(app);
        TapDescription tapDesc;
        tapDesc.processes = {p};
        ObjectId tap = 0;
        QCOMPARE(hal.createProcessTap(tapDesc, tap), kNoError);
        std::string tapUid;
        hal.tapUid(tap, tapUid);
        // The aggregate refers to its tap by UID and not by object id, hence the tapUid lookup
        // before it.
        AggregateDescription agg{"Tap", "agg-1", true, {tapUid}, {}};
        ObjectId aggregate = 0;
        QCOMPARE(hal.createAggregateDevice(agg, aggregate), kNoError);
        QCOMPARE(hal.destroyAggregateDevice(aggregate), kNoError);
        hal.waitNotificationsIdle();
        // Four changes to the device list: the interface added and removed, the aggregate created
        // and destroyed. The process and the tap made in between do not count as devices.
        QCOMPARE(rec.count(selector::kDevices), size_t(4));
        QCOMPARE(rec.overlaps.load(), 0);
        // The test thread made all the changes, yet proc must not have run on it.
        QVERIFY(!rec.threads.count(std::this_thread::get_id()));
        QCOMPARE(hal.removePropertyListener(kSystemObject, {selector::kDevices}, &Recorder::proc, &rec), kNoError);
        // Adding a device would raise the count to five if the listener were still registered.
        hal.addDevice(simInterface("later"));
        hal.waitNotificationsIdle();
        QCOMPARE(rec.count(selector::kDevices), size_t(4));
    }

    void listenersRunSeriallyOffTheIoThreads()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        hal.waitNotificationsIdle();
        // Two recorders on different objects: a hears one selector of the device, b hears
        // everything from the system object. Comparing their thread sets shows whether both are
        // served by the same thread.
        Recorder a, b;
        hal.addPropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &a);
        hal.addPropertyListener(kSystemObject, {selector::kWildcard, Scope::Wildcard, kElementWildcard},
                                &Recorder::proc, &b);
        std::thread::id ioThread;
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(dev, [&](auto, auto, auto, auto, auto) { ioThread = std::this_thread::get_id(); },
                                    proc);
        hal.deviceStart(dev, proc);
        hal.setRateApplyDelay(std::chrono::milliseconds(0));
        // The device starts at 48000, so each of the three rates differs from the one before it.
        // That matters because a request for the current rate is not announced.
        for (double r : {96000.0, 44100.0, 48000.0}) {
            hal.setNominalSampleRate(dev, r);
            // The rate's text gives each added device its own UID.
            hal.addDevice(simInterface(std::to_string(r)));
            // Runs the device's IO callback, which notes the thread it is called on.
            hal.advanceFrames(256, 48000);
            hal.waitNotificationsIdle();  // the newest request wins over a pending one
        }
        hal.waitNotificationsIdle();
        hal.destroyIOProcID(dev, proc);
        QCOMPARE(a.count(selector::kNominalSampleRate), size_t(3));
        QCOMPARE(b.count(selector::kDevices), size_t(3));
        QCOMPARE(a.threads.size(), size_t(1));
        // With a single thread in a's set, equal sets mean that one thread served both listeners.
        QCOMPARE(a.threads, b.threads);
        QVERIFY(!a.threads.count(ioThread));
        QCOMPARE(a.overlaps.load() + b.overlaps.load(), 0);
    }

    void removalWaitsForACallInProgress()
    {
        SimAudioHal hal;
        Recorder rec;
        // Set before registration, since proc reads it as soon as the first announcement arrives.
        rec.holdUntilOpened = true;
        hal.addPropertyListener(kSystemObject, {selector::kDevices}, &Recorder::proc, &rec);
        hal.addDevice(simInterface());
        // The removal below has to start while proc is inside its wait; without this check it
        // could run before the announcement was delivered and prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(rec.entered.load(), 5000);
        // The call in progress ends only when the gate opens, shortly after
        // the removal has begun: the removal must wait for it.
        std::thread opener([&rec] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rec.gate = true;
        });
        QCOMPARE(hal.removePropertyListener(kSystemObject, {selector::kDevices}, &Recorder::proc, &rec), kNoError);
        // An open gate shows that the removal did not return before the opener had run, about 50
        // ms after it started.
        QVERIFY(rec.gate.load());
        QVERIFY(rec.finished.load());
        QCOMPARE(rec.inside.load(), 0);
        // The opener holds a reference to rec, so it must end before rec goes out of scope.
        opener.join();
        // The pair is already gone, so removing it again is answered with an error, not accepted
        // silently.
        QCOMPARE(hal.removePropertyListener(kSystemObject, {selector::kDevices}, &Recorder::proc, &rec),
                 kUnknownProperty);
    }

    // Each row requests a rate from a device running at 48000. A refused rate and a repeat of the
    // current one both leave 48000 in place and announce nothing, but only the refusal returns an
    // error.
    void rateChange_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("after");
        QTest::addColumn<int>("notifications");
        QTest::newRow("own change") << 96000.0 << false << int(kNoError) << 96000.0 << 1;
        QTest::newRow("outside change") << 44100.0 << true << int(kNoError) << 44100.0 << 1;
        QTest::newRow("unsupported") << 50000.0 << false << int(kUnsupportedFormat) << 48000.0 << 0;
        QTest::newRow("unsupported outside") << 0.0 << true << int(kUnsupportedFormat) << 48000.0 << 0;
        QTest::newRow("same rate") << 48000.0 << false << int(kNoError) << 48000.0 << 0;
    }
    void rateChange()
    {
        QFETCH(double, rate);
        QFETCH(bool, outside);
        QFETCH(int, status);
        QFETCH(double, after);
        QFETCH(int, notifications);
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        Recorder rec;
        hal.addPropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
        // Long enough for the read just after the request to find the old rate still in place.
        hal.setRateApplyDelay(std::chrono::milliseconds(300));
        const Status s = outside ? hal.setRateFromOutside(dev, rate) : hal.setNominalSampleRate(dev, rate);
        QCOMPARE(s, Status(status));
        double now = 0;
        hal.nominalSampleRate(dev, now);
        QCOMPARE(now, 48000.0);  // not yet applied
        // Going idle includes the delayed change: after this wait the new rate is applied as well
        // as announced.
        hal.waitNotificationsIdle();
        hal.nominalSampleRate(dev, now);
        QCOMPARE(now, after);
        QCOMPARE(rec.count(selector::kNominalSampleRate), size_t(notifications));
        // Locals die in reverse order, so rec goes before hal. Unregistering here leaves the layer
        // no pointer to a recorder that no longer exists.
        hal.removePropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
    }

    void newestRateRequestWins()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        Recorder rec;
        hal.addPropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
        hal.setRateApplyDelay(std::chrono::milliseconds(50));
        hal.setNominalSampleRate(dev, 96000);
        // Arrives within the 50 ms delay of the request for 96000 and replaces it, although one is
        // the program's own and the other comes from outside. Only 88200 is applied, with a single
        // announcement.
        hal.setRateFromOutside(dev, 88200);
        hal.waitNotificationsIdle();
        double now = 0;
        hal.nominalSampleRate(dev, now);
        QCOMPARE(now, 88200.0);
        QCOMPARE(rec.count(selector::kNominalSampleRate), size_t(1));
        hal.removePropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
    }

    void clockTiedDevicesChangeTogether()
    {
        SimAudioHal hal;
        DeviceProfile a = simInterface("multi");
        // Devices with the same clockGroup share one rate, so a change asked of one reaches the
        // other.
        a.clockGroup = "driver";
        DeviceProfile b = simInterface("multi2");
        b.clockGroup = "driver";
        const ObjectId da = hal.addDevice(a);
        const ObjectId db = hal.addDevice(b);
        Recorder rec;
        // Listens on db while the change is requested on da, so a notification here can only come
        // from the shared clock.
        hal.addPropertyListener(db, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
        hal.setRateApplyDelay(std::chrono::milliseconds(0));
        QCOMPARE(hal.setNominalSampleRate(da, 96000), kNoError);
        hal.waitNotificationsIdle();
        double rate = 0;
        hal.nominalSampleRate(db, rate);
        QCOMPARE(rate, 96000.0);
        QCOMPARE(rec.count(selector::kNominalSampleRate), size_t(1));
        hal.removePropertyListener(db, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
    }

    void bufferSizeChangeIsAnnounced()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        Recorder rec;
        hal.addPropertyListener(dev, {selector::kBufferFrameSize}, &Recorder::proc, &rec);
        QCOMPARE(hal.setBufferFrameSize(dev, 256), kNoError);
        hal.waitNotificationsIdle();
        QCOMPARE(rec.count(selector::kBufferFrameSize), size_t(1));
        hal.removePropertyListener(dev, {selector::kBufferFrameSize}, &Recorder::proc, &rec);
    }

    // Removing a device also removes its listeners, so no removePropertyListener call is needed
    // afterwards. The census shows this as a drop from 1 to 0.
    void listenersOfADeadDeviceAreDropped()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        Recorder rec;
        hal.addPropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &rec);
        QCOMPARE(hal.census().listeners, size_t(1));
        hal.removeDevice(dev);
        QCOMPARE(hal.census().listeners, size_t(0));
        // An id stays dead after removal: a new listener on it is refused, not kept for a later
        // device.
        QCOMPARE(hal.addPropertyListener(dev, {selector::kNominalSampleRate}, &Recorder::proc, &rec), kBadObject);
    }
};

TB_TEST_GUILESS_MAIN(TestAhalListeners)
#include "tst_ahal_listeners.moc"
