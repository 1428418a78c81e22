// Real-time pacing keeps the nominal rate, the end of the layer wakes a
// sleeping clock, and a clock thread allocates nothing per cycle.

#include "SimAudioHal.h"
#include "SimDevices.h"
#include "TestMain.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

using namespace ahal;

namespace {
// Counts allocations made on a thread that switched counting on; the
// clock thread under test does so from inside its first cycle.
thread_local bool t_counting = false;
// Atomic because clock threads add to it while the test thread resets and reads it.
std::atomic<long> g_allocations{0};
} // namespace

// Replaces the global operator new for the whole program, so allocations inside the layer and the
// standard library pass through it too. Only threads with t_counting set are counted, which keeps
// the test thread's own allocations out.
void* operator new(std::size_t size)
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so the matching delete, here and in the sized form below, must
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Runs device clocks against real time in three tests, and by explicit steps in the allocation
// test. Callbacks count frames or cycles in atomics that the test thread reads, and callbacks are
// destroyed, or the layer ended, before those counters go out of scope.
class TestAhalRealTime : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNominalRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint32_t>("frames");
        QTest::addColumn<double>("driftPpm");
        QTest::newRow("48k/128") << 48000.0 << 128u << 0.0;
        QTest::newRow("96k/512") << 96000.0 << 512u << 0.0;
        // 50000 ppm is 5 %, so 44100 * 1.05 = 46305 frames per second are expected. A clock that
        // ignored the drift would be about 4.8 % off, outside the 2 % tolerance.
        QTest::newRow("44.1k/256, 5 % fast") << 44100.0 << 256u << 50000.0;
    }
    void keepsTheNominalRate()
    {
        QFETCH(double, rate);
        QFETCH(uint32_t, frames);
        QFETCH(double, driftPpm);
        SimAudioHal hal(SimAudioHal::Pacing::RealTime);
        DeviceProfile profile = simInterface("rt", frames);
        profile.nominalRate = rate;
        profile.driftPpm = driftPpm;
        const ObjectId dev = hal.addDevice(profile);
        std::atomic<uint64_t> played{0};
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(dev, [&](auto, auto, auto, BufferList* out, auto) {
            // Bytes divided by the size of one frame: with four channels of 4-byte floats, 2048
            // bytes are 128 frames.
            played += out->buffers[0].dataByteSize / (sizeof(float) * out->buffers[0].numberChannels);
        }, proc);
        const auto start = std::chrono::steady_clock::now();
        hal.deviceStart(dev, proc);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        // Read right before the end time, so count and duration cover the same span and the
        // teardown below is in neither.
        const uint64_t framesPlayed = played.load();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        hal.destroyIOProcID(dev, proc);
        const double measured = double(framesPlayed) / seconds;
        const double expected = rate * (1 + driftPpm * 1e-6);
        // Within 2 % (the scheduling of a loaded machine).
        QVERIFY2(std::abs(measured - expected) / expected < 0.02, qPrintable(QString::number(measured)));
    }

    // A clock asleep until its next buffer, here 8 s away, is woken when the
    // layer ends: the end does not wait out the period.
    void theEndWakesASleepingClock()
    {
        // Held by pointer so that the test can end the layer at a chosen moment and time it.
        auto hal = std::make_unique<SimAudioHal>(SimAudioHal::Pacing::RealTime);
        DeviceProfile profile = simInterface("slow", 8192);
        profile.nominalRate = 1000;  // one buffer: 8.192 s
        const ObjectId dev = hal->addDevice(profile);
        std::atomic<int> calls{0};
        IoProcId proc = 0;
        hal->createIOProcIDWithBlock(dev, [&](auto, auto, auto, auto, auto) { ++calls; }, proc);
        hal->deviceStart(dev, proc);
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 5000);  // the first buffer is due at once
        const auto start = std::chrono::steady_clock::now();
        hal.reset();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Under half of the 8.192 s period, so an end that waited for the next buffer would exceed
        // it.
        QVERIFY2(seconds < 4.0, qPrintable(QString::number(seconds)));
        // Being woken for the end must not play another buffer.
        QCOMPARE(calls.load(), 1);
    }

    void processesComeAndGoWhileClocksRun()
    {
        SimAudioHal hal(SimAudioHal::Pacing::RealTime);
        hal.addDevice(simSpeakers());
        // The tapped process lives through the whole loop, so the aggregate's tap keeps its target
        // while others come and go.
        ProcessProfile anchor;
        anchor.pid = 2;
        anchor.outputDeviceUid = "sim-speakers";
        anchor.source = SignalSource::silence();
        const ObjectId first = hal.addProcess(anchor);
        TapDescription desc;
        desc.processes = {first};
        ObjectId tap = 0;
        hal.createProcessTap(desc, tap);
        std::string uid;
        hal.tapUid(tap, uid);
        ObjectId agg = 0;
        QCOMPARE(hal.createAggregateDevice({"agg", "agg-rt", true, {uid}, {}}, agg), kNoError);
        std::atomic<int> cycles{0};
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(agg, [&](auto, auto, auto, auto, auto) { ++cycles; }, proc);
        hal.deviceStart(agg, proc);
        // Each round adds a process, swaps its source and removes it while the clock runs, with a
        // 1 ms pause to let cycles fall in between.
        for (int i = 0; i < 40; ++i) {
            ProcessProfile app;
            app.pid = 100 + i;
            app.outputDeviceUid = "sim-speakers";
            app.source = SignalSource::sine(440 + i, 0.5f);
            const ObjectId p = hal.addProcess(app);
            hal.setProcessSource(p, SignalSource::dc(0.25f, 0.25f));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QCOMPARE(hal.removeProcess(p), kNoError);
        }
        // Now the tapped process itself goes, and the clock runs another 20 ms with its tap's
        // target gone.
        QCOMPARE(hal.removeProcess(first), kNoError);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hal.destroyIOProcID(agg, proc);
        QVERIFY(cycles.load() > 0);
    }

    void clockThreadDoesNotAllocatePerCycle()
    {
        // No real-time pacing here: advanceFrames moves the clock, so the number of cycles does
        // not depend on the machine's load.
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("iface", 128));
        hal.addDevice(simSpeakers());
        // Capture, an input signal, a playing process and a muting tap are all switched on, so the
        // measured cycles cover these paths as well.
        hal.enableCapture(dev, 48000);
        hal.setInputSource(dev, 0, SignalSource::sine(440, 0.5f));
        ProcessProfile app;
        app.pid = 10;
        app.outputDeviceUid = "iface";
        app.source = SignalSource::ramp(1000);
        const ObjectId process = hal.addProcess(app);
        TapDescription desc;
        desc.processes = {process};
        desc.mute = TapDescription::Mute::MutedWhenTapped;
        ObjectId tap = 0;
        hal.createProcessTap(desc, tap);
        std::string tapUid;
        hal.tapUid(tap, tapUid);
        ObjectId agg = 0;
        hal.createAggregateDevice({"agg", "agg-uid", true, {tapUid}, {}}, agg);
        hal.enableCapture(agg, 4800);

        std::atomic<long> total{0};
        // t_counting is thread-local, so it has to be set from within the callback to take effect
        // on the thread that runs it.
        auto counting = [](auto, auto, auto, auto, auto) { t_counting = true; };
        IoProcId p1 = 0, p2 = 0, p3 = 0;
        hal.createIOProcIDWithBlock(dev, counting, p1);
        hal.createIOProcIDWithBlock(agg, counting, p2);
        // Reads input, writes output and counts cycles, so the test can show that the clock really
        // ran.
        hal.createIOProcIDWithBlock(dev, [&](auto, const BufferList* in, auto, BufferList* out, auto) {
            float* o = static_cast<float*>(out->buffers[0].data);
            const float* i = static_cast<const float*>(in->buffers[0].data);
            o[0] = i[0];
            ++total;
        }, p3);
        hal.deviceStart(dev, p1);
        hal.deviceStart(agg, p2);
        hal.deviceStart(dev, p3);
        hal.advanceFrames(1280, 48000);  // warm up and switch counting on
        // Dropped after the warm-up, so one-time allocations of the first cycles are not counted.
        g_allocations = 0;
        // 48000 frames in buffers of 128 make 375 cycles.
        hal.advanceFrames(48000, 48000);
        // Taken before the callbacks are destroyed, so the teardown stays out of the result.
        const long allocations = g_allocations.load();
        for (IoProcId p : {p1, p3})
            hal.destroyIOProcID(dev, p);
        hal.destroyIOProcID(agg, p2);
        // Guards against an empty pass: zero allocations mean little if hardly any cycles ran. The
        // 10 cycles of warm-up (1280 / 128) and the 375 measured ones are well above 300.
        QVERIFY(total.load() > 300);
        QCOMPARE(allocations, 0L);
    }
};

TB_TEST_GUILESS_MAIN(TestAhalRealTime)
#include "tst_ahal_realtime.moc"
