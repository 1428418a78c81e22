// IO procedures: when and where blocks run, stop and destroy semantics,
// what a device plays.

#include "SimAudioHal.h"
#include "SimDevices.h"
#include "TestMain.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace ahal;

// Most tests use the default lock-step HAL, where time moves by advanceFrames and call counts are
// exact. The one about a running call needs real-time pacing, because stop has to meet a block
// that is still busy.
class TestAhalIoProcs : public QObject
{
    Q_OBJECT

private slots:
    void blockRunsOnlyBetweenStartAndStop()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        std::atomic<int> calls{0};
        IoProcId proc = 0;
        QCOMPARE(hal.createIOProcIDWithBlock(dev, [&](auto, auto, auto, auto, auto) { ++calls; }, proc), kNoError);
        // Creating a procedure does not start it, so the count stays 0. Once started, 640 frames
        // in buffers of 64 give exactly 10 calls.
        hal.advanceFrames(640, 48000);
        QCOMPARE(calls.load(), 0);
        QCOMPARE(hal.deviceStart(dev, proc), kNoError);
        hal.advanceFrames(640, 48000);
        QCOMPARE(calls.load(), 10);
        QCOMPARE(hal.deviceStop(dev, proc), kNoError);
        hal.advanceFrames(640, 48000);
        QCOMPARE(calls.load(), 10);
        QCOMPARE(hal.destroyIOProcID(dev, proc), kNoError);
    }

    void blockRunsOnItsDeviceThreadNeverReentered()
    {
        SimAudioHal hal;
        const ObjectId a = hal.addDevice(simInterface("a"));
        const ObjectId b = hal.addDevice(simInterface("b", 128));
        std::mutex m;
        std::set<std::thread::id> threadsA, threadsB;
        std::atomic<int> inside{0}, overlaps{0};
        // Builds one block per device. Both share the inside counter, but each records its thread
        // ids in its own set.
        auto make = [&](std::set<std::thread::id>& threads) {
            return [&](const TimeStamp*, const BufferList*, const TimeStamp*, BufferList*, const TimeStamp*) {
                // fetch_add returns the value before the addition, so anything but 0 means another
                // block is still running. The counter spans both devices, so it catches overlap
                // between them as well as re-entry.
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                {
                    std::lock_guard<std::mutex> lock(m);
                    threads.insert(std::this_thread::get_id());
                }
                inside.fetch_sub(1);
            };
        };
        IoProcId pa = 0, pb = 0;
        hal.createIOProcIDWithBlock(a, make(threadsA), pa);
        hal.createIOProcIDWithBlock(b, make(threadsB), pb);
        hal.deviceStart(a, pa);
        hal.deviceStart(b, pb);
        hal.advanceFrames(4800, 48000);
        // The procedures are destroyed before the sets are read, so no block can still be writing
        // and the checks need no lock.
        hal.destroyIOProcID(a, pa);
        hal.destroyIOProcID(b, pb);
        QCOMPARE(threadsA.size(), size_t(1));
        QCOMPARE(threadsB.size(), size_t(1));
        QVERIFY(*threadsA.begin() != *threadsB.begin());
        QVERIFY(!threadsA.count(std::this_thread::get_id()));
        QCOMPARE(overlaps.load(), 0);  // lock-step runs one cycle at a time
    }

    void timeStampsAdvanceByOneBuffer()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface("a", 256));
        std::vector<double> times;
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(
            dev, [&](const TimeStamp* now, auto, auto, auto, auto) { times.push_back(now->sampleTime); }, proc);
        hal.deviceStart(dev, proc);
        hal.advanceFrames(1024, 48000);
        hal.destroyIOProcID(dev, proc);
        // Sample time starts at 0 and grows by the buffer size: 1024 frames in buffers of 256 make
        // four calls.
        QCOMPARE(times, (std::vector<double>{0, 256, 512, 768}));
    }

    void outputIsZeroedBeforeEachCallAndSummed()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        // Recording is switched on before the run, with room for more than the 640 frames that
        // will be played.
        hal.enableCapture(dev, 4096);
        std::atomic<int> dirty{0};
        auto block = [&](float value) {
            // The block outlives this factory call, so value is copied into it. dirty is taken by
            // reference to keep one count for both procedures.
            return [&dirty, value](const TimeStamp*, const BufferList*, const TimeStamp*, BufferList* out,
                                   const TimeStamp*) {
                float* data = static_cast<float*>(out->buffers[0].data);
                const uint32_t n = out->buffers[0].dataByteSize / sizeof(float);
                for (uint32_t i = 0; i < n; ++i) {
                    // Samples are checked before they are overwritten. A leftover from the last
                    // cycle, or from the other procedure in this one, would count as dirty.
                    if (data[i] != 0.0f)
                        ++dirty;
                    data[i] = value;
                }
            };
        };
        IoProcId p1 = 0, p2 = 0;
        hal.createIOProcIDWithBlock(dev, block(0.25f), p1);
        hal.createIOProcIDWithBlock(dev, block(0.5f), p2);
        hal.deviceStart(dev, p1);
        hal.deviceStart(dev, p2);
        hal.advanceFrames(640, 48000);
        hal.destroyIOProcID(dev, p1);
        hal.destroyIOProcID(dev, p2);
        QCOMPARE(dirty.load(), 0);
        const auto played = hal.captured(dev);
        QCOMPARE(played.channels, 4u);
        QCOMPARE(played.frames(), size_t(640));
        // Each procedure wrote to a buffer of its own and the device adds them: 0.25 + 0.5 = 0.75.
        // The three values are exact in binary, so plain equality works.
        for (float v : played.samples)
            QCOMPARE(v, 0.75f);
    }

    void stopReturnsOnlyAfterTheRunningCallEnds()
    {
        SimAudioHal hal(SimAudioHal::Pacing::RealTime);
        const ObjectId dev = hal.addDevice(simInterface());
        std::atomic<bool> inCall{false}, entered{false};
        std::atomic<int> callsAfterStop{0};
        std::atomic<bool> stopped{false};
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(
            dev,
            [&](auto, auto, auto, auto, auto) {
                if (stopped)
                    ++callsAfterStop;
                inCall = true;
                // entered stays true once set, so the wait below cannot miss it, whereas inCall
                // goes back to false after each call.
                entered = true;
                // The pause keeps the block busy long enough for deviceStop to be called while it
                // runs.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                inCall = false;
            },
            proc);
        hal.deviceStart(dev, proc);
        QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 5000);
        QCOMPARE(hal.deviceStop(dev, proc), kNoError);
        // Set after deviceStop has returned, so a block that starts from now on counts as a call
        // after the stop. The 50 ms below leave time for one to appear.
        stopped = true;
        QVERIFY(!inCall.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QCOMPARE(callsAfterStop.load(), 0);
        hal.destroyIOProcID(dev, proc);
    }

    void stopFromTheBlockTakesEffectNextCycle()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        std::atomic<int> calls{0};
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(
            dev,
            [&](auto, auto, auto, auto, auto) {
                // Stopping from inside the block must not wait for the running call, as that call
                // would be waiting for itself. The third call ends normally and the other seven of
                // the ten cycles do not reach the block. proc is captured by reference because its
                // id is filled in by the create call.
                if (++calls == 3)
                    hal.deviceStop(dev, proc);
            },
            proc);
        hal.deviceStart(dev, proc);
        hal.advanceFrames(640, 48000);
        QCOMPARE(calls.load(), 3);
        // The stop was asked for on the device's thread, so the test lets the HAL settle before it
        // reads the census.
        hal.waitNotificationsIdle();
        QCOMPARE(hal.census().startedIoProcs, size_t(0));
        hal.destroyIOProcID(dev, proc);
    }

    void destroyReleasesTheBlockBeforeReturning()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        auto owned = std::make_shared<int>(7);
        std::weak_ptr<int> watch = owned;
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(dev, [owned](auto, auto, auto, auto, auto) { (void)*owned; }, proc);
        // The block's copy is now the last owner, so the weak pointer tells whether the block
        // still exists.
        owned.reset();
        hal.deviceStart(dev, proc);
        hal.advanceFrames(128, 48000);
        QVERIFY(!watch.expired());
        QCOMPARE(hal.destroyIOProcID(dev, proc), kNoError);
        // Checked right after the call, with no wait: whatever a block captured may be released by
        // its owner as soon as destroy returns. A second destroy finds no such procedure.
        QVERIFY(watch.expired());
        QCOMPARE(hal.census().ioProcs, size_t(0));
        QCOMPARE(hal.destroyIOProcID(dev, proc), kBadObject);
    }

    void procOfARemovedDeviceStopsAndIsStillReleased()
    {
        SimAudioHal hal;
        const ObjectId dev = hal.addDevice(simInterface());
        std::atomic<int> calls{0};
        auto owned = std::make_shared<int>(1);
        std::weak_ptr<int> watch = owned;
        IoProcId proc = 0;
        hal.createIOProcIDWithBlock(dev, [&calls, owned](auto, auto, auto, auto, auto) { ++calls; }, proc);
        owned.reset();
        hal.deviceStart(dev, proc);
        hal.advanceFrames(128, 48000);
        QCOMPARE(calls.load(), 2);
        QCOMPARE(hal.removeDevice(dev), kNoError);
        hal.advanceFrames(640, 48000);
        QCOMPARE(calls.load(), 2);
        QCOMPARE(hal.deviceStart(dev, proc), kBadObject);
        // The call reports the missing device but still frees the block, so clean-up code can call
        // it without asking first whether the device is there.
        QCOMPARE(hal.destroyIOProcID(dev, proc), kBadObject);
        QVERIFY(watch.expired());
    }

    void lockStepOrdersCyclesByEndTimeThenClockOrder()
    {
        SimAudioHal hal;
        // The slow device is added and started first but has the higher clock order, so the
        // expected result cannot come from the order of adding.
        DeviceProfile slow = simInterface("slow", 128);
        slow.clockOrder = 2;
        DeviceProfile fast = simInterface("fast", 64);
        fast.clockOrder = 1;
        const ObjectId s = hal.addDevice(slow);
        const ObjectId f = hal.addDevice(fast);
        std::mutex m;
        std::string order;
        auto tag = [&](char c) {
            return [&, c](auto, auto, auto, auto, auto) {
                std::lock_guard<std::mutex> lock(m);
                order += c;
            };
        };
        IoProcId ps = 0, pf = 0;
        hal.createIOProcIDWithBlock(s, tag('S'), ps);
        hal.createIOProcIDWithBlock(f, tag('F'), pf);
        hal.deviceStart(s, ps);
        hal.deviceStart(f, pf);
        hal.advanceFrames(256, 48000);
        hal.destroyIOProcID(s, ps);
        hal.destroyIOProcID(f, pf);
        // Fast cycles end at 64, 128, 192 and 256, slow ones at 128 and 256. Where both end
        // together the lower clock order goes first, which gives F, then F and S, and the same
        // again.
        QCOMPARE(QString::fromStdString(order), QString("FFSFFS"));
    }

    void processesPlayToTheirDevice()
    {
        SimAudioHal hal;
        const ObjectId spk = hal.addDevice(simSpeakers());
        hal.enableCapture(spk, 4096);
        ProcessProfile app;
        app.pid = 4242;
        app.bundleId = "com.example.player";
        // The process finds its device by uid, which must equal the default one of simSpeakers. No
        // IO procedure is created: the process plays by itself.
        app.outputDeviceUid = "sim-speakers";
        app.source = SignalSource::dc(0.5f, 0.25f);
        const ObjectId p = hal.addProcess(app);
        hal.advanceFrames(128, 48000);
        auto played = hal.captured(spk);
        QCOMPARE(played.frames(), size_t(128));
        QCOMPARE(played.channel(0).back(), 0.5f);
        QCOMPARE(played.channel(1).back(), 0.25f);
        hal.setProcessRunningOutput(p, false);
        // The earlier samples are dropped, so the last one read below belongs to the time after
        // the process went quiet. The device keeps playing, and what it plays is silence.
        hal.clearCapture(spk);
        hal.advanceFrames(128, 48000);
        played = hal.captured(spk);
        QCOMPARE(played.channel(0).back(), 0.0f);
    }
};

TB_TEST_GUILESS_MAIN(TestAhalIoProcs)
#include "tst_ahal_ioprocs.moc"
