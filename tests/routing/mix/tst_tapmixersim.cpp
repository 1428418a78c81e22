/*
 * Runs the tap mixer against a simulated audio HAL and checks what the outputs capture, what is
 * logged, and how many taps, aggregates and IO procedures the HAL counts. A test builds its own
 * rig::World, picks an output with useInterface() or setR2Device(), assigns app processes to named
 * channels, moves simulated time with advanceFrames() and reads the captured buffers. Output
 * switches run on the mixer's switch queue, so tests wait for it to go idle before they look at
 * the device a switch ended on. Two tests skip the simulated clock and render one block straight
 * from ring taps.
 */
#include "TestMain.h"

#include "MixerRig.h"
#include "VirtualDeviceRouterImpl.h"

#include <QTemporaryDir>

#include <cmath>

using ahal::SignalSource;
using Op = ahal::SimAudioHal::Op;

namespace {
// Index of the first non-zero sample of channel k, or -1.
int firstSound(const std::vector<float>& channel)
{
    for (size_t i = 0; i < channel.size(); ++i)
        if (channel[i] != 0.f)
            return int(i);
    return -1;
}
bool silent(const std::vector<float>& channel)
{
    return firstSound(channel) < 0;
}
} // namespace

class TstTapMixerSim : public QObject
{
    Q_OBJECT

private slots:
    void tappedAppIsHeardOnlyThroughTheMixer()
    {
        rig::World w(rig::World::FullDriver);
        TapMixer& m = *w.mixer;
        const auto app = w.addApp(4242, "com.example.player", SignalSource::ramp(1024));
        w.hal.enableCapture(w.iface, 48000);
        w.hal.enableCapture(w.speakers, 48000);
        w.hal.enableCapture(w.stream, 48000);
        w.hal.advanceFrames(2048, 48000);
        // Baseline: while unassigned, the app sounds on the speakers, so the silence checked there
        // later can be put down to the assignment.
        QVERIFY(!silent(w.hal.captured(w.speakers).channel(0)));

        w.useInterface();
        QVERIFY(m.assign("Playback 1/2", app));
        // With these flags channel 0 of both the interface and the stream device must sound, while
        // interface channel 2 stays silent.
        m.setRoute(true, false, true);
        // Drops what was captured before the assignment; the app's direct sound would otherwise
        // fail the silence check below.
        w.hal.clearCapture(w.iface);
        w.hal.clearCapture(w.speakers);
        w.hal.clearCapture(w.stream);
        w.hal.advanceFrames(48000 / 2, 48000);

        QVERIFY(silent(w.hal.captured(w.speakers).channel(0)));
        // Every headphone sample continues the ramp: nothing dropped or repeated.
        for (ahal::ObjectId dev : {w.iface, w.stream}) {
            const auto hp = w.hal.captured(dev).channel(0);
            const int start = firstSound(hp);
            // Some silence at the start is accepted, but less than 2048 of the 24000 frames; a
            // channel without sound gives -1 and fails here too.
            QVERIFY(start >= 0 && start < 2048);
            for (size_t i = size_t(start) + 1; i < hp.size(); ++i) {
                // The ramp climbs by 1/1024, which a float holds exactly, so the samples can be
                // compared for equality. After 1023/1024 the sum is 1.0 and fmod brings it back to
                // 0.
                const float expected = std::fmod(hp[i - 1] + 1.0f / 1024, 1.0f);
                if (hp[i] != expected)
                    QFAIL(qPrintable(QString("device %1 sample %2: %3, expected %4").arg(dev).arg(i).arg(hp[i]).arg(expected)));
            }
        }
        QVERIFY(silent(w.hal.captured(w.iface).channel(2))); // OTG carries no route

        // Unassigning must give the app its direct path to the speakers back and leave neither a
        // tap nor an aggregate in the HAL.
        m.unassignProc(app);
        w.hal.clearCapture(w.speakers);
        w.hal.advanceFrames(2048, 48000);
        QVERIFY(!silent(w.hal.captured(w.speakers).channel(0)));
        QCOMPARE(w.hal.census().taps, size_t(0));
        QCOMPARE(w.hal.census().aggregates, size_t(0));
    }

    void assignFailuresLeaveNothingBehind_data()
    {
        QTest::addColumn<bool>("withOutput");
        // -1 injects no failure; other values are an Op cast to int, so that the column has a type
        // QFETCH can read, and cast back before failNext().
        QTest::addColumn<int>("failOp");
        QTest::addColumn<QString>("line");
        QTest::newRow("no output device") << false << -1 << "[TapMixer] R2 未设置";
        QTest::newRow("tap creation fails") << true << int(Op::CreateProcessTap) << "[TapMixer] CreateProcessTap 失败";
        QTest::newRow("aggregate creation fails") << true << int(Op::CreateAggregateDevice)
                                                  << "[TapMixer] CreateAggregateDevice 失败";
    }
    void assignFailuresLeaveNothingBehind()
    {
        QFETCH(bool, withOutput);
        QFETCH(int, failOp);
        QFETCH(QString, line);
        rig::World w(rig::World::NoDriver);
        const auto app = w.addApp(11, "com.example.a", SignalSource::dc(0.5f, 0.5f));
        if (withOutput)
            w.useInterface();
        // Counted after useInterface(), so the output's own IO procedure belongs to the baseline
        // and a difference can come only from the failed assign.
        const auto before = w.hal.census();
        // Armed as the last step before assign(), so the failure does not hit a call made while
        // the output was being set up.
        if (failOp >= 0)
            w.hal.failNext(Op(failOp), ahal::kUnspecifiedError);
        rig::LogWatch log;
        QVERIFY(!w.mixer->assign("Playback 1/2", app));
        QVERIFY(log.contains(line));
        const auto after = w.hal.census();
        QCOMPARE(after.taps, before.taps);
        QCOMPARE(after.aggregates, before.aggregates);
        QCOMPARE(after.ioProcs, before.ioProcs);
        QVERIFY(!w.mixer->isAssigned("Playback 1/2"));
    }

    // A process sits on one channel at a time: the second assign takes it off 'Playback 1/2', logs
    // that, and still leaves a single tap.
    void reassigningMovesTheApp()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        const auto app = w.addApp(12, "com.example.b", SignalSource::dc(0.5f, 0.5f));
        w.useInterface();
        QVERIFY(m.assign("Playback 1/2", app));
        rig::LogWatch log;
        QVERIFY(m.assign("Playback 3/4", app));
        QVERIFY(log.contains(QString("[TapMixer] app proc=%1 抢占:从 'Playback 1/2' 移除").arg(app)));
        QCOMPARE(m.activeChannels(), std::vector<std::string>{"Playback 3/4"});
        QCOMPARE(w.hal.census().taps, size_t(1));
        log.clear();
        // Unassigning a process that was not assigned does nothing, not even a log line.
        m.unassignProc(9999);
        QVERIFY(log.lines().isEmpty());
    }

    void tapAggregateIsNamedAfterTheProcess()
    {
        rig::World w(rig::World::NoDriver);
        const auto app = w.addApp(14, "com.example.named", SignalSource::dc(0.5f, 0.5f));
        w.useInterface();
        QVERIFY(w.mixer->assign("Playback 1/2", app));
        int aggregates = 0;
        for (const auto& info : w.hal.deviceInfos()) {
            if (info.profile.kind != ahal::DeviceProfile::Kind::Aggregate)
                continue;
            ++aggregates;
            QCOMPARE(QString::fromStdString(info.profile.name), QString("TBTap-%1").arg(app));
            QCOMPARE(QString::fromStdString(info.profile.uid), QString("%1.tap.proc%2").arg(TapMixer::defaultLabel()).arg(app));
            QVERIFY(info.running);
        }
        // Without this count the loop would also pass if it had met no aggregate at all.
        QCOMPARE(aggregates, 1);
    }

    void unassignRemovesEveryAppOfTheChannel()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        w.useInterface();
        // Two different processes share the channel, so unassign() has to walk both; the log line
        // reports the two apps and the tap count must fall to zero.
        QVERIFY(m.assign("Playback 5/6", w.addApp(21, "com.example.c", SignalSource::dc(0.5f, 0.5f))));
        QVERIFY(m.assign("Playback 5/6", w.addApp(22, "com.example.d", SignalSource::dc(0.5f, 0.5f))));
        rig::LogWatch log;
        m.unassign("Playback 5/6");
        QVERIFY(log.contains("[TapMixer] unassign 'Playback 5/6' (2 apps)"));
        QCOMPARE(w.hal.census().taps, size_t(0));
    }

    void channelGainSurvivesReassignment()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        const auto app = w.addApp(13, "com.example.e", SignalSource::dc(0.5f, 0.5f));
        w.useInterface();
        m.setRoute(true, false, true);
        // The volume is set before an app is on the channel and must outlast the unassign and
        // second assign, so it belongs to the channel and not to the tap.
        m.setVolume("Playback 1/2", 50, true);
        QVERIFY(m.assign("Playback 1/2", app));
        m.unassignProc(app);
        QVERIFY(m.assign("Playback 1/2", app));
        w.hal.enableCapture(w.iface, 4096);
        w.hal.advanceFrames(4096, 48000);
        const auto hp = w.hal.captured(w.iface).channel(0);
        // 0.5 at volume 50 gives 0.5 * 0.5 = 0.25. The last captured sample is compared, so
        // silence while the tap starts does not matter.
        QCOMPARE(hp.back(), 0.25f);
    }

    void dawReturnReachesTheOutputs()
    {
        rig::World w(rig::World::FullDriver);
        TapMixer& m = *w.mixer;
        // The inputs carry 0.125, 0.25, 0.375 and 0.5, a different level on each channel, so
        // swapped or merged channels would fail the comparison.
        for (uint32_t k = 0; k < 4; ++k)
            w.hal.setInputSource(w.multi, k, SignalSource::dc(0.125f * float(k + 1), 0.125f * float(k + 1)));
        w.useInterface();
        m.clearRouteForDawMode();
        w.hal.enableCapture(w.iface, 4096);
        w.hal.advanceFrames(4096, 48000);
        const auto data = w.hal.captured(w.iface);
        for (uint32_t k = 0; k < 4; ++k)
            QCOMPARE(data.channel(k).back(), 0.125f * float(k + 1));
        // The inputs still deliver their levels here; silence on the interface shows that the
        // return path is closed again.
        m.restoreRouteAfterDawMode();
        w.hal.clearCapture(w.iface);
        w.hal.advanceFrames(2048, 48000);
        QVERIFY(silent(w.hal.captured(w.iface).channel(0)));
    }

    // Feeds three sources into one block and checks where they land in the ring of the multi
    // endpoint, and at what level.
    void multiFeedCarriesRawInputsAndOwnPairs()
    {
        rig::World w(rig::World::FullDriver);
        TapMixer& m = *w.mixer;
        w.useInterface();
        m.setVolume("Playback 3/4", 50, true);
        m.setMute("Playback 3/4", true, false);
        rig::addRingTap(m, "Playback 3/4", 0.5f, 0.25f, 512);
        m.setVolume("Music", 100, true);
        rig::addRingTap(m, "Music", 0.125f, 0.125f, 512, 901);
        std::vector<float> raw(512, 0.0625f);
        // Channel numbers start at 1 here: input 2 lands at index 1 of the frame.
        m.pushHardwareInputRaw(2, raw.data(), 512);
        rig::runBlock(m, 4, 512);
        VirtualEndpoint& multi = w.router.impl().multi;
        QCOMPARE(multi.ring.available(), uint64_t(512));
        float frame[10];
        // The sources are constant, so one frame inside the block can stand for all 512.
        multi.ring.peekFrame(multi.ring.readIndex() + 10, frame);
        // 'Playback 3/4' arrives at indices 6 and 7 with its full 0.5 and 0.25, despite volume 50
        // and the setMute() call. The 0.125 of 'Music' appears nowhere in the frame.
        const float expected[10] = {0, 0.0625f, 0, 0, 0, 0, 0.5f, 0.25f, 0, 0};
        for (int k = 0; k < 10; ++k)
            QCOMPARE(frame[k], expected[k]);
    }

    void outputSwitchEndsOnTheLastDevice()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        using Kind = ahal::DeviceProfile::Kind;
        const auto b = w.hal.addDevice(rig::device("B_UID", "B", "Kelvo", {}, {4}, Kind::Physical, 2));
        const auto c = w.hal.addDevice(rig::device("C_UID", "C", "Kelvo", {}, {4}, Kind::Physical, 2));
        rig::LogWatch log;
        // The three requests come without a wait between them; whichever switches really run, the
        // last one asked for must win and the earlier devices must not keep an IO procedure.
        m.setR2Device(w.iface);
        m.setR2Device(b);
        m.setR2Device(c);
        // The switches are carried out on a queue, so the device and the census are settled only
        // once it is idle.
        m.impl().switchQueue->waitIdle();
        QCOMPARE(m.impl().outputDevice.load(), c);
        QCOMPARE(w.hal.census().ioProcs, size_t(1));
        QCOMPARE(w.hal.census().startedIoProcs, size_t(1));
        // Checks both directions: c runs, and every other device in the HAL is stopped.
        for (const auto& info : w.hal.deviceInfos())
            QCOMPARE(info.running, info.id == c);
        log.clear();
        // Asking for the device already in use is a no-op, seen by the empty log.
        m.setR2Device(c);
        QVERIFY(log.lines().isEmpty());
        // A zero device is ignored while an output is running, so c stays selected.
        m.setR2Device(0);
        QVERIFY(log.contains(QString("[TapMixer] setR2Device 收到 0,但输出在跑,忽略以免误清有效设备 %1").arg(c)));
        m.impl().switchQueue->waitIdle();
        QCOMPARE(m.impl().outputDevice.load(), c);

        // A switch racing an assignment still leaves one output procedure.
        const auto app = w.addApp(31, "com.example.f", SignalSource::dc(0.5f, 0.5f));
        m.setR2Device(b);
        QVERIFY(m.assign("Playback 1/2", app));
        m.impl().switchQueue->waitIdle();
        QCOMPARE(w.hal.census().ioProcs, size_t(2)); // output + tap
        QCOMPARE(m.impl().outputDevice.load(), b);
    }

    // Shutdown must outlast a device request made after it: the request is remembered but starts
    // nothing until startup().
    void shutdownHoldsAgainstQueuedSwitches()
    {
        rig::World w(rig::World::FullDriver);
        TapMixer& m = *w.mixer;
        w.useInterface();
        QVERIFY(m.assign("Playback 1/2", w.addApp(41, "com.example.g", SignalSource::dc(0.5f, 0.5f))));
        QCOMPARE(w.hal.census().ioProcs, size_t(6)); // output, tap, four router endpoints
        m.shutdown();
        QCOMPARE(w.hal.census().ioProcs, size_t(0));
        QCOMPARE(w.hal.census().taps, size_t(0));
        QVERIFY(!w.router.isRunning());
        m.setR2Device(w.speakers);
        m.impl().switchQueue->waitIdle();
        QCOMPARE(w.hal.census().ioProcs, size_t(0));
        m.startup();
        // The six from before less the tap: startup() brings back the output and the four router
        // endpoints, but not the app assignments.
        QCOMPARE(w.hal.census().ioProcs, size_t(5));
        // The speakers were asked for while the mixer was shut down, and startup() picks them up
        // in place of the interface.
        QCOMPARE(m.impl().outputDevice.load(), w.speakers);
        QVERIFY(m.activeChannels().empty());
        QVERIFY(w.router.isRunning());
    }

    void shutdownWinsOverASwitchQueuedBeforeIt()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        w.useInterface();
        m.setR2Device(w.speakers);
        // Called with the switch possibly still waiting in the queue; if that switch ran
        // afterwards unchecked, it would start an output again.
        m.shutdown();
        m.impl().switchQueue->waitIdle();
        QCOMPARE(w.hal.census().ioProcs, size_t(0));
        QVERIFY(!m.impl().outputRunning.load());
    }

    void destroyingTheMixerCancelsQueuedSwitches()
    {
        rig::World w(rig::World::FullDriver);
        // Even rounds ask for the speakers and odd ones for the interface, so no request repeats
        // the one before it and the queue is likely still busy at reset().
        for (int i = 0; i < 20; ++i)
            w.mixer->setR2Device(i % 2 ? w.iface : w.speakers);
        // Destroys the mixer alone; the HAL and the router live on in the World and can still be
        // asked what was left behind.
        w.mixer.reset();
        QCOMPARE(w.hal.census().ioProcs, size_t(0));
        QVERIFY(!w.router.isRunning());
    }

    void tapRatesFollowTheMixer()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        w.useInterface();
        QVERIFY(m.assign("Playback 1/2", w.addApp(51, "com.example.h", SignalSource::dc(0.5f, 0.5f))));
        rig::LogWatch log;
        // Refuses one sample rate change, so the log must show the requested change, the error
        // code and the mismatch that results.
        w.hal.failNext(Op::SetNominalSampleRate, ahal::kUnsupportedFormat);
        m.setSampleRate(96000);
        QVERIFY(log.contains("[TapMixer] setSampleRate 48000 -> 96000"));
        QVERIFY(log.contains(QString("失败 err=%1").arg(ahal::kUnsupportedFormat)));
        QVERIFY(log.contains("MISMATCH!"));
    }

    void resetDropsTheTapBacklog()
    {
        rig::World w(rig::World::NoDriver);
        TapMixer& m = *w.mixer;
        m.setVolume("Playback 1/2", 100, true);
        m.setRoute(true, false, true);
        auto tap = rig::addRingTap(m, "Playback 1/2", 0.5f, 0.5f, 30000);
        m.resetTapRingBuffers();
        const auto out = rig::runBlock(m, 2, 512);
        QCOMPARE(out[0], 0.f);
        // The reset moves the read position past all 30000 waiting frames, so the block rendered
        // afterwards is silent instead of playing old sound.
        QCOMPARE(tap->ring.readIndex(), uint64_t(30000));
    }

    void slot10RecordsWhatTheHeadphonesPlay()
    {
        // Declared before the World and so destroyed after it: the directory still exists while
        // the recorder is torn down.
        QTemporaryDir dir;
        rig::World w(rig::World::NoDriver, 480); // 100 cycles make one second
        TapMixer& m = *w.mixer;
        const auto app = w.addApp(61, "com.example.i", SignalSource::dc(0.5f, 0.25f));
        w.useInterface();
        m.setVolume("Playback 1/2", 50, true);
        QVERIFY(m.assign("Playback 1/2", app));
        m.setRoute(true, false, true);
        // Lets the tap get going before the recording starts, so that the first recorded frame
        // already carries sound.
        w.hal.advanceFrames(2048, 48000);
        const std::string path = dir.filePath("hp.wav").toStdString();
        QVERIFY(w.recorder.startRecording(10, true, path, m.sampleRate()));
        w.hal.advanceFrames(48000, 48000);
        w.recorder.stopRecording(10);
        std::vector<float> out;
        QCOMPARE(MacAudioRecorder::decodeWavToFloatLR(path, out, nullptr), 48000u);
        // The file holds 16-bit samples, yet the levels come back exactly: 0.25 * 32767 = 8191.75
        // rounds to 8192, and 8192 / 32768 is 0.25 again.
        QCOMPARE(out[0], 0.25f);
        QCOMPARE(out[1], 0.125f);
        // Left sample of the last of the 48000 frames.
        QCOMPARE(out[2 * 47999], 0.25f);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
TB_TEST_GUILESS_MAIN(TstTapMixerSim)
#include "tst_tapmixersim.moc"
