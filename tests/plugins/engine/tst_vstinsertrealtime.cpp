// The inputs' insert chains on the live capture: the simulated interface runs
// in real time, the level engine's capture runs "In 1" through the
// process-wide plug-in engine, and the main thread replaces, empties,
// suspends and resumes that chain meanwhile, hands the plug-ins other rates,
// opens editors and moves their sliders. No plug-in instance is ever entered
// by two threads at once (the Thread Count plug-in counts the threads inside
// each of its instances), the capture thread never allocates and never frees
// what it replaced, and afterwards the chain last set is the one heard.

#include "MixerWorld.h"

#include "TestMain.h"
#include "ThreadCountPlugin.h"
#include "ThreadAllocations.h"
#include "VstEditorHostWidget.h"
#include "VstInputInserts.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QSlider>
#include <atomic>
#include <thread>

namespace {
// The interface's IO thread, as a block of its own last saw it.
std::atomic<std::thread::id> g_ioThread{};

constexpr float kIn1 = 0.25f;

std::string key(const char* file, const std::string& name)
{
    return std::string(file) + "|" + name;
}

threadcountplugin::Counts threadCounts()
{
    return threadcountplugin::counts(PBX_THREADCOUNT);
}

VstEditorHostWidget* openEditorWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<VstEditorHostWidget*>(w); e && e->isVisible())
            return e;
    return nullptr;
}

} // namespace

class TestVstInsertRealtime : public QObject
{
    Q_OBJECT

private slots:
    void chainsChangeWhileTheCaptureRuns()
    {
        MixerWorld w;
        struct ClearChains {
            ~ClearChains()
            {
                VstInsertEngine::shared()->closeEditor();
                VstInsertEngine::shared()->clearAll();
            }
        } clearChains;
        VstInsertEngine* engine = VstInsertEngine::shared();
        const std::string gain = key(PBX_GAIN, "live Gain");
        const std::string offset = key(PBX_OFFSET, "live Offset");
        const std::string countA = key(PBX_THREADCOUNT, "live Count A");
        const std::string countB = key(PBX_THREADCOUNT, "live Count B");
        // Counting instances named so that the engine keeps them in the order
        // 1, 2, 3, ...; the chains below list them the other way round.
        std::vector<std::string> counting;
        for (int k = 6; k >= 1; --k)
            counting.push_back(key(PBX_THREADCOUNT, "live Count " + std::to_string(k)));
        // Every instance exists before the capture starts: x0.5 and +0.25,
        // the counting ones at x1.
        std::vector<std::string> first = {gain, offset, countA, countB};
        first.insert(first.end(), counting.begin(), counting.end());
        engine->setChannelChain(1, first);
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
        // The capture runs the counting instances: they are the ones it is
        // inside while the main thread works below.
        const unsigned long long firstBlocks = threadCounts().processes;
        QTRY_VERIFY(threadCounts().processes > firstBlocks + 20);

        // The editor of an instance the capture runs: its slider changes a
        // parameter from the main thread.
        QVERIFY(engine->openEditor(countA, "Count A", 1));
        VstEditorHostWidget* window = openEditorWindow();
        QVERIFY(window);
        QSlider* slider = window->embedWidget()->findChild<QSlider*>(QStringLiteral("param0"));
        QVERIFY(slider);

        // A stretch with the chains in place first: what the cycles set up once is in place.
        QTest::qWait(100);
        threadallocations::watch(g_ioThread.load());

        // Each round the plug-ins are handed, as a rate switch does, a rate
        // the capture does not run at or the capture's own, and the chain is
        // replaced at once, with a fresh instance loaded into it; parameters
        // are written, the editor's slider moved and editors opened on
        // instances of no chain, all while the capture runs.
        const uint64_t before = w.hal.cycles(iface);
        for (int i = 0; i < 32; ++i) {
            const std::string fresh = key(PBX_THREADCOUNT, "live Fresh " + std::to_string(i));
            const std::string editorOnly = key(PBX_THREADCOUNT, "live Editor " + std::to_string(i));
            engine->suspend();
            engine->resume(i % 2 ? 48000 : 44100);
            std::vector<std::string> chain = {fresh, countA};
            chain.insert(chain.end(), counting.begin(), counting.end());
            engine->setChannelChain(1, i % 4 == 3 ? std::vector<std::string>{} : chain);
            ::setParameter(engine->handleForKey(countB), 0, 0.4f + 0.01f * float(i % 10));
            slider->setValue(400 + 10 * (i % 10));
            if (i % 8 == 5) {
                QVERIFY(engine->openEditor(editorOnly, "Editor", 2));
                QVERIFY(engine->openEditor(countA, "Count A", 1));
                window = openEditorWindow();
                QVERIFY(window);
                slider = window->embedWidget()->findChild<QSlider*>(QStringLiteral("param0"));
                QVERIFY(slider);
            }
            QTest::qWait(2);
        }
        engine->suspend();
        engine->resume(48000);
        engine->setChannelChain(1, {countA, gain, offset, countB});
        QTest::qWait(50);
        threadallocations::watch(std::thread::id());
        QVERIFY(w.hal.cycles(iface) > before + 100);
        QCOMPARE(threadallocations::allocations(), 0);
        QCOMPARE(threadallocations::frees(), 0);

        // A capture that starts at a rate the plug-ins were not given hands
        // it to them before its first cycle, and the chain runs.
        engine->suspend();
        engine->resume(44100);
        control.setStereoBindStatus(false); // restarts the capture
        QTRY_VERIFY(LevelEngine::isRunning());
        const unsigned long long restarted = threadCounts().processes;
        QTRY_VERIFY(threadCounts().processes > restarted + 20);

        // A staged rate switch while chains change: the capture comes back at
        // the new rate and runs the chains at it, the plug-ins having been
        // handed the rate by the switch, not by the capture.
        engine->setChannelChain(1, {countA, countB});
        control.setCurSampleRate(96000);
        engine->setChannelChain(1, {countB, gain, countA});
        QTRY_VERIFY_WITH_TIMEOUT(!control.isRateSwitchBusy(), 20000);
        const unsigned long long at96k = threadCounts().processes;
        QTRY_VERIFY(threadCounts().processes > at96k + 20);
        control.setCurSampleRate(48000);
        QTRY_VERIFY_WITH_TIMEOUT(!control.isRateSwitchBusy(), 20000);
        QCOMPARE(w.hal.setBufferFrameSizeFromOutside(iface, 64), ahal::kNoError);
        engine->setChannelChain(1, {countA, gain, offset, countB});
        const unsigned long long at48k = threadCounts().processes;
        QTRY_VERIFY(threadCounts().processes > at48k + 20);

        engine->closeEditor();
        const threadcountplugin::Counts counts = threadCounts();
        QVERIFY(counts.prepares > 50);
        QVERIFY(counts.setParams > 0);
        QCOMPARE(counts.overlaps, 0ull);

        // The chain set last is what the headphones carry: 0.25 x 0.5 + 0.25,
        // with the counting instances back at x1.
        ::setParameter(engine->handleForKey(countA), 0, 0.5f);
        ::setParameter(engine->handleForKey(countB), 0, 0.5f);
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
