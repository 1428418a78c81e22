// The inputs' insert chains against the rate the capture runs at, on the
// simulated interface in lock-step time with the mixer control, its level
// engine and the process-wide plug-in engine: after a sample-rate switch the
// interface came out of at another rate than the one asked for, the chain on
// "In 1" is still heard; and a chain whose plug-ins were handed another rate
// than the capture's is told in the log once, not just left dry.

#include "MixerWorld.h"

#include "LogCapture.h"
#include "StderrCapture.h"
#include "TestMain.h"
#include "VstInputInserts.h"
#include "VstInsertEngine.h"
#include "outside/plugbay.h"

#include <QTemporaryDir>

namespace {

constexpr float kIn1Signal = 0.5f;
constexpr uint32_t kCycle = 512;

// "In 1" at kIn1Signal and the other inputs silent on the interface, whose
// headphones carry the stream bus; what they play from now on is kept.
void feedIn1(MixerWorld& w, AudioChannelManage& control, ahal::ObjectId iface)
{
    control.setOutputChannel(true, false, true);
    QCOMPARE(w.hal.setInputSource(iface, 0, ahal::SignalSource::dc(kIn1Signal, kIn1Signal)), ahal::kNoError);
    for (uint32_t channel = 1; channel < 4; ++channel)
        QCOMPARE(w.hal.setInputSource(iface, channel, ahal::SignalSource::silence()), ahal::kNoError);
    QCOMPARE(w.hal.enableCapture(iface, 8 * kCycle), ahal::kNoError);
}

// The headphones' left side at the end of a few cycles at the interface's
// rate, once what the inputs carry has reached the mix.
float headphoneLevel(MixerWorld& w, ahal::ObjectId iface, double rate)
{
    w.hal.advanceFrames(2 * kCycle, rate);
    w.hal.clearCapture(iface);
    w.hal.advanceFrames(4 * kCycle, rate);
    const auto data = w.hal.captured(iface);
    return data.frames() > 0 ? data.channel(0).back() : -1.0f;
}

double rateOf(MixerWorld& w, ahal::ObjectId device)
{
    double rate = 0;
    w.hal.nominalSampleRate(device, rate);
    return rate;
}

// The test gain alone in "In 1"'s chain, at half the level.
void halfGainOnIn1(const std::string& name)
{
    VstInsertEngine* engine = VstInsertEngine::shared();
    const std::string gain = std::string(PBX_GAIN) + "|" + name;
    engine->setChannelChain(1, {gain});
    ::setParameter(engine->handleForKey(gain), 0, 0.25f);
}

struct ClearChains {
    ~ClearChains()
    {
        VstInsertEngine::shared()->setChannelChain(1, {});
        VstInsertEngine::shared()->useSampleRate(48000);
    }
};

} // namespace

class TestVstInsertSwitch : public QObject
{
    Q_OBJECT

private slots:
    // The interface goes and comes back at 48000 while a switch to 96000
    // runs: the capture restarts at 48000, and so must the plug-ins.
    void chainIsHeardAfterASwitchTheInterfaceLeftAtAnotherRate()
    {
        MixerWorld w;
        ClearChains clearChains;
        halfGainOnIn1("switch Gain");

        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage::Timings timings = MixerWorld::fastTimings();
        timings.switchMutedMs = 500;
        AudioChannelManage& control = w.start(timings, &VstInputInserts::shared());
        ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(LevelEngine::isRunning());
        feedIn1(w, control, iface);
        QCOMPARE(headphoneLevel(w, iface, 48000), kIn1Signal * 0.5f);

        LogCapture log;
        control.setCurSampleRate(96000);
        // The hardware has changed and the capture's restart is planned.
        QVERIFY(QTest::qWaitFor([&] { return log.contains("levelEngineStart+reset完成"); }, 5000));
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QVERIFY(w.plug("kt40-live-r2")); // at 48000
        w.settle();
        QCOMPARE(control.currentDevice(), QString("KT40 Live"));
        QVERIFY(control.isRateSwitchBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!control.isRateSwitchBusy(), 15000);
        w.hal.waitNotificationsIdle();
        QCoreApplication::processEvents();

        iface = w.world->audioDevice("kt40-live-r2");
        QCOMPARE(rateOf(w, iface), 48000.0);
        QCOMPARE(LevelEngine::device(), iface);
        feedIn1(w, control, iface);
        QCOMPARE(headphoneLevel(w, iface, 48000), kIn1Signal * 0.5f);
    }

    // Plug-ins handed another rate than the capture's leave "In 1" dry; the
    // log says so once, from the control side's level beat, however many
    // blocks pass and beats come.
    void chainAtAnotherRateThanTheCapturesIsLoggedOnce()
    {
        MixerWorld w;
        ClearChains clearChains;
        halfGainOnIn1("dry Gain");
        VstInsertEngine* engine = VstInsertEngine::shared();

        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& control = w.start(MixerWorld::fastTimings(), &VstInputInserts::shared());
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(LevelEngine::isRunning());
        feedIn1(w, control, iface);

        QTemporaryDir dir;
        StderrCapture err(dir.filePath("stderr.txt"));
        engine->suspend();
        engine->resume(44100);
        const QByteArray line = "[VstInsertEngine] physCh=1: blocks at 48000 Hz pass through unprocessed, "
                                "the plug-ins are prepared for 44100 Hz";
        for (int beat = 0; beat < 5; ++beat) {
            QCOMPARE(headphoneLevel(w, iface, 48000), kIn1Signal);
            QTest::qWait(3 * control.timings().levelDeliveryMs);
        }
        QCOMPARE(err.text().count(line), 1);

        // Handed the capture's rate, the chain is heard and nothing more is said.
        engine->useSampleRate(48000);
        QCOMPARE(headphoneLevel(w, iface, 48000), kIn1Signal * 0.5f);
        QTest::qWait(3 * control.timings().levelDeliveryMs);
        err.restore();
        QCOMPARE(err.text().count("pass through unprocessed"), 1);
    }
};

TB_TEST_GUILESS_MAIN(TestVstInsertSwitch)
#include "tst_vstinsertswitch.moc"
