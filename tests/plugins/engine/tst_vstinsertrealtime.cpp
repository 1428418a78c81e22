// The inputs' insert chains on the live capture: the simulated interface runs
// in real time, the level engine's capture runs "In 1" through the
// process-wide plug-in engine, and the main thread replaces, empties,
// suspends and resumes that chain meanwhile. The capture thread never waits
// for the control side, never allocates and never frees what it replaced;
// afterwards the chain last set is the one heard.

#include "MixerWorld.h"

#include "TestMain.h"
#include "ThreadAllocations.h"
#include "VstInputInserts.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <atomic>
#include <thread>

namespace {
// The interface's IO thread, as a block of its own last saw it.
std::atomic<std::thread::id> g_ioThread{};

constexpr float kIn1 = 0.25f;

std::string key(const char* file, const char* name)
{
    return std::string(file) + "|" + name;
}

} // namespace

class TestVstInsertRealtime : public QObject
{
    Q_OBJECT

private slots:
    void chainReplacedWhileTheCaptureRuns()
    {
        MixerWorld w;
        struct ClearChains {
            ~ClearChains() { VstInsertEngine::shared()->clearAll(); }
        } clearChains;
        VstInsertEngine* engine = VstInsertEngine::shared();
        const std::string gain = key(PBX_GAIN, "live Gain");
        const std::string offset = key(PBX_OFFSET, "live Offset");
        // Both instances exist before the capture starts: x0.5 and +0.25.
        engine->setChannelChain(1, {gain, offset});
        ::setParameter(engine->handleForKey(gain), 0, 0.25f);
        ::setParameter(engine->handleForKey(offset), 0, 0.75f);

        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& control = w.start(MixerWorld::fastTimings(), &VstInputInserts::shared());
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(LevelEngine::isRunning());
        control.setOutputChannel(true, false, true);
        QCOMPARE(w.hal.setInputSource(iface, 0, ahal::SignalSource::dc(kIn1, kIn1)), ahal::kNoError);
        for (uint32_t channel = 1; channel < 4; ++channel)
            QCOMPARE(w.hal.setInputSource(iface, channel, ahal::SignalSource::silence()), ahal::kNoError);
        QCOMPARE(w.hal.enableCapture(iface, 4096), ahal::kNoError);

        // The interface's IO thread: it runs the capture and the mix.
        ahal::IoProcId probe = 0;
        w.hal.createIOProcIDWithBlock(
            iface,
            [](const ahal::TimeStamp*, const ahal::BufferList*, const ahal::TimeStamp*, ahal::BufferList*,
               const ahal::TimeStamp*) { g_ioThread.store(std::this_thread::get_id()); },
            probe);
        w.hal.deviceStart(iface, probe);
        QCOMPARE(w.hal.setBufferFrameSizeFromOutside(iface, 64), ahal::kNoError);
        w.hal.setPacing(ahal::SimAudioHal::Pacing::RealTime);
        QTRY_VERIFY(g_ioThread.load() != std::thread::id());
        // A stretch with the chain in place first: what the cycles set up once is in place.
        QTest::qWait(100);
        threadallocations::watch(g_ioThread.load());

        const std::vector<std::vector<std::string>> chains = {{gain}, {offset, gain}, {}, {gain, offset}};
        const uint64_t before = w.hal.cycles(iface);
        for (int i = 0; i < 120; ++i) {
            engine->setChannelChain(1, chains[size_t(i) % chains.size()]);
            if (i % 10 == 4)
                engine->suspend();
            if (i % 10 == 7)
                engine->resume(48000);
            QTest::qWait(2);
        }
        engine->resume(48000);
        engine->setChannelChain(1, {gain, offset});
        QTest::qWait(50);
        threadallocations::watch(std::thread::id());
        QVERIFY(w.hal.cycles(iface) > before + 100);
        QCOMPARE(threadallocations::allocations(), 0);
        QCOMPARE(threadallocations::frees(), 0);

        // The chain set last is what the headphones carry: 0.25 x 0.5 + 0.25.
        w.hal.setPacing(ahal::SimAudioHal::Pacing::LockStep);
        w.hal.advanceFrames(2 * 64, 48000);
        w.hal.clearCapture(iface);
        w.hal.advanceFrames(8 * 64, 48000);
        const auto data = w.hal.captured(iface);
        QVERIFY(data.frames() >= 64);
        QCOMPARE(data.channel(0).back(), 0.375f);
        w.hal.deviceStop(iface, probe);
        w.hal.destroyIOProcID(iface, probe);
    }
};

TB_TEST_MAIN(TestVstInsertRealtime)
#include "tst_vstinsertrealtime.moc"
