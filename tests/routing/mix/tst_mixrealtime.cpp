#include "TestMain.h"
#include "ThreadAllocations.h"

#include "MacAudioRecorderImpl.h"
#include "MixerRig.h"
#include "VirtualDeviceRouterImpl.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using ahal::SignalSource;

namespace {
std::vector<float> dcClip(unsigned frames, float l, float r)
{
    std::vector<float> v(size_t(frames) * 2);
    for (unsigned i = 0; i < frames; ++i) {
        v[2 * i] = l;
        v[2 * i + 1] = r;
    }
    return v;
}

// Every lock the control side takes around what the audio threads read, in
// the order the control side nests them: the mixer's output lock, the
// router's, the mixer's publishing lock, its data locks, snapshot domain and
// command queue, the recorder's slot table and domain.
std::vector<std::unique_lock<std::mutex>> lockEveryControlLock(rig::World& w)
{
    TapMixer::Impl& d = w.mixer->impl();
    MacAudioRecorder::Impl& r = w.recorder.impl();
    std::vector<std::mutex*> all = {&d.outputControl, &w.router.impl().control, &d.publishMutex, &d.channelMutex,
                                    &d.padMutex, &d.recPlayMutex, &d.domain.controlMutex(),
                                    &d.commands.producerMutex(), &r.mutex, &r.domain.controlMutex()};
    std::vector<std::unique_lock<std::mutex>> locks;
    for (std::mutex* m : all)
        locks.emplace_back(*m);
    return locks;
}

// Notes the thread the interface's IO blocks run on.
void watchOutputThread(rig::World& w)
{
    ahal::IoProcId probe = 0;
    w.hal.createIOProcIDWithBlock(
        w.iface,
        [](const ahal::TimeStamp*, const ahal::BufferList*, const ahal::TimeStamp*, ahal::BufferList*,
           const ahal::TimeStamp*) { threadallocations::watch(std::this_thread::get_id()); },
        probe);
    w.hal.deviceStart(w.iface, probe);
    w.hal.advanceFrames(512, 48000);
    QVERIFY(threadallocations::watched() != std::thread::id());
}
} // namespace

// The audio threads against the control side: they never wait for it, never
// allocate, never free what it replaced.
class TstMixRealtime : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        threadallocations::watch(std::thread::id());
        threadallocations::reset();
    }

    void outputPlaysWhileEveryControlLockIsHeld()
    {
        QTemporaryDir dir;
        rig::World w(rig::World::FullDriver);
        TapMixer& m = *w.mixer;
        const auto app = w.addApp(71, "com.example.held", SignalSource::dc(0.5f, 0.25f));
        w.useInterface();
        m.setRoute(true, false, true);
        QVERIFY(m.assign("Playback 1/2", app));
        const auto clip = dcClip(1024, 0.125f, 0.125f);
        m.soundPadLoad(1, clip.data(), 1024);
        m.soundPadPlay(1, true, true);
        m.createHardwareInput(1);
        QVERIFY(w.recorder.startRecording(10, true, dir.filePath("held.wav").toStdString(), 48000));
        w.hal.enableCapture(w.iface, 4096);
        w.hal.advanceFrames(2048, 48000);
        const uint64_t before = w.hal.cycles(w.iface);

        std::atomic<bool> held{false}, done{false}, released{false};
        std::thread holder([&] {
            auto locks = lockEveryControlLock(w);
            held = true;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // Longer if the second of audio below takes longer to simulate;
            // an audio thread waiting for one of these locks would hold it
            // up until the cap.
            const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done.load() && std::chrono::steady_clock::now() < cap)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            released = true;
        });
        QTRY_VERIFY(held.load());
        // One second of audio, with the capture thread's pushes in between
        // (a little ahead, as a capture buffer arrives before it is mixed).
        std::vector<float> block(2048, 0.0625f);
        m.pushHardwareInput(1, block.data(), 2048);
        for (int i = 0; i < 94; ++i) {
            m.pushHardwareInput(1, block.data(), 512);
            w.recorder.feedMono(1, block.data(), 512); // a slot that does not record
            w.hal.advanceFrames(512, 48000);
        }
        const bool whileHeld = !released.load();
        done = true;
        holder.join();
        QVERIFY2(whileHeld, "the second of audio finished only after the control locks were released");
        QVERIFY(w.hal.cycles(w.iface) >= before + 93);
        // Tap, pad and input all still reach the headphones.
        const auto data = w.hal.captured(w.iface);
        QCOMPARE(data.channel(0).back(), 0.5f + 0.125f + 0.0625f);
        QCOMPARE(data.channel(1).back(), 0.25f + 0.125f + 0.0625f);
        w.recorder.stopRecording(10);
        QVERIFY(MacAudioRecorder::wavHeaderInfo(dir.filePath("held.wav").toStdString(), nullptr) >= 94u * 512u);
    }

    void outputThreadNeitherAllocatesNorFreesUnderChurn()
    {
        QTemporaryDir dir;
        rig::World w(rig::World::FullDriver);
        TapMixer& m = *w.mixer;
        std::vector<ahal::ObjectId> apps;
        for (int i = 0; i < 3; ++i)
            apps.push_back(w.addApp(80 + i, "com.example.churn" + std::to_string(i), SignalSource::sine(330.0 * (i + 1), 0.2f)));
        w.useInterface();
        QVERIFY(m.assign("Playback 1/2", apps[0]));
        m.setRoute(true, false, true);
        watchOutputThread(w);

        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0};
        std::thread control([&] {
            std::vector<float> take(2 * 960, 0.3f);
            for (int i = 0; !stop.load(); ++i) {
                const std::string channel = i % 2 ? "Playback 3/4" : "Playback 1/2";
                m.setVolume(channel, i % 101, i % 3 == 0);
                m.setMute(channel, i % 5 == 0, false);
                m.setRoute(i % 2, i % 3 == 0, true);
                m.setHardwareInputBind(i % 7 == 0);
                // Each clip and take replaces one the cycle may be reading.
                const auto clip = dcClip(1 + (i * 37) % 2000, 0.2f, 0.1f);
                m.soundPadLoad(i % 4, clip.data(), unsigned(clip.size() / 2));
                m.soundPadPlay(i % 4, i % 2 == 0, true);
                m.recPlayStreamBegin(1 + i % 3, 960 * 2, 44100);
                m.recPlayAppend(1 + i % 3, take.data(), 960);
                m.recPlayStart(1 + i % 3, i % 2 == 0, true);
                if (i % 6 == 0)
                    m.assign("Playback 5/6", apps[1 + (i / 6) % 2]);
                if (i % 6 == 3)
                    m.unassignProc(apps[1 + (i / 6) % 2]);
                if (i % 10 == 0)
                    w.recorder.startRecording(11, true, dir.filePath("otg.wav").toStdString(), 48000);
                if (i % 10 == 5)
                    w.recorder.stopRecording(11);
                if (i % 13 == 0)
                    m.clearRouteForDawMode();
                if (i % 13 == 6)
                    m.restoreRouteAfterDawMode();
                if (i % 9 == 0)
                    m.resetTapRingBuffers();
                rounds.fetch_add(1);
            }
        });
        for (int i = 0; i < 120 || rounds.load() < 60; ++i)
            w.hal.advanceFrames(512, 48000);
        stop = true;
        control.join();
        w.recorder.stopRecording(11);
        QCOMPARE(threadallocations::allocations(), 0);
        QCOMPARE(threadallocations::frees(), 0);
        // What the control side replaced is gone, on its side.
        m.impl().domain.collect();
        QCOMPARE(m.impl().domain.pending(), size_t(0));
    }

    // Inputs exist for the mix once created or pushed. Input 1 carries 0.5,
    // input 4 carries 0.25; input 4's gain is 50, input 3's stays 100.
    void hardwareInputsExistOnceCreatedOrPushed_data()
    {
        QTest::addColumn<QList<int>>("created");
        QTest::addColumn<QList<int>>("pushed");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<float>("hpL");
        QTest::addColumn<float>("hpR");
        QTest::newRow("bound, input 2 never seen: mono") << QList<int>{} << QList<int>{1} << true << 0.5f << 0.5f;
        QTest::newRow("bound, input 2 created: stereo, silent right")
            << QList<int>{2} << QList<int>{1} << true << 0.5f << 0.f;
        QTest::newRow("all created before capture, as the level engine does")
            << QList<int>{1, 2, 3, 4} << QList<int>{1} << true << 0.5f << 0.f;
        QTest::newRow("input 4 alone: its own gain") << QList<int>{} << QList<int>{4} << false << 0.f << 0.125f;
        QTest::newRow("input 3 created: the OTG pair takes its gain")
            << QList<int>{3} << QList<int>{4} << false << 0.f << 0.25f;
    }
    void hardwareInputsExistOnceCreatedOrPushed()
    {
        QFETCH(QList<int>, created);
        QFETCH(QList<int>, pushed);
        QFETCH(bool, bind);
        QFETCH(float, hpL);
        QFETCH(float, hpR);
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        for (int input : created)
            m.createHardwareInput(input);
        m.setHardwareInputBind(bind);
        m.setRoute(true, false, true);
        // Pushes come from a capture thread of their own, which must not
        // allocate even for an input pushed for the first time.
        const std::vector<float> one(256, 0.5f), four(256, 0.25f);
        std::thread capture([&] {
            threadallocations::watch(std::this_thread::get_id());
            for (int input : pushed) {
                m.pushHardwareInput(input, input == 4 ? four.data() : one.data(), 256);
                m.pushHardwareInputRaw(input, one.data(), 256);
            }
            threadallocations::watch(std::thread::id());
        });
        capture.join();
        QCOMPARE(threadallocations::allocations(), 0);
        if (pushed.contains(4))
            m.setHardwareInputVolume(4, 50, true);
        const auto out = rig::runBlock(m, 2, 256);
        QCOMPARE(out[0], hpL);
        QCOMPARE(out[1], hpR);
        QCOMPARE(out[2 * 255 + 1], hpR);
        // Numbers beyond 1..4 are not inputs of the mix.
        m.createHardwareInput(7);
        m.pushHardwareInput(7, out.data(), 2);
        QVERIFY(!m.impl().findHw(7));
    }

    void denormalsAreFlushedInsideTheCycleOnly()
    {
#if defined(__SSE__) || defined(__x86_64__) || defined(__aarch64__)
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setVolume("Playback 1/2", 100, true);
        m.setRoute(true, false, true);
        const float denormal = 1e-40f;
        QVERIFY(std::fpclassify(denormal) == FP_SUBNORMAL);
        rig::addRingTap(m, "Playback 1/2", denormal, denormal, 64);
        const auto out = rig::runBlock(m, 2, 64);
        QCOMPARE(out[0], 0.0f);
        // The thread that ran the block computes with denormals again.
        volatile float small = 1e-30f;
        QVERIFY(std::fpclassify(small * 1e-10f) == FP_SUBNORMAL);
#else
        QSKIP("no known floating-point control register on this architecture");
#endif
    }

    void resetAppliesToTheBacklogAtTheNextCycle()
    {
        // The request is queued for the output cycle; more requests than
        // the queue holds still leave one that empties every tap.
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setVolume("Playback 1/2", 100, true);
        m.setRoute(true, false, true);
        auto a = rig::addRingTap(m, "Playback 1/2", 0.5f, 0.5f, 20000, 1);
        auto b = rig::addRingTap(m, "Playback 1/2", 0.25f, 0.25f, 30000, 2);
        for (int i = 0; i < 100; ++i)
            m.resetTapRingBuffers();
        const auto out = rig::runBlock(m, 2, 256);
        QCOMPARE(out[0], 0.f);
        QCOMPARE(a->ring.readIndex(), uint64_t(20000));
        QCOMPARE(b->ring.readIndex(), uint64_t(30000));
        // Later audio plays again.
        std::vector<float> more(2 * 256, 0.5f);
        a->rbWrite(more.data(), 256);
        QCOMPARE(rig::runBlock(m, 2, 256)[0], 0.5f);
    }
};

TB_TEST_GUILESS_MAIN(TstMixRealtime)
#include "tst_mixrealtime.moc"
