// The level engine on the simulated interface: the meter levels of known
// input signals, the inputs reaching the mix at every buffer size offered,
// failures while starting, the mixer's own meters, and start and stop while
// the interface's clock runs in real time.

#include "LogCapture.h"
#include "MixerWorld.h"
#include "TestMain.h"

#include "SignalConfig.h"

#include <QSignalSpy>
#include <QTimer>

#include <cmath>

namespace {

// The last level a spy saw for a row: {left, right}, or {-1, -1} when none.
QPair<double, double> lastLevel(const QSignalSpy& spy, const QString& row)
{
    for (qsizetype i = spy.count() - 1; i >= 0; --i) {
        const QList<QVariant>& args = spy.at(i);
        if (args.at(0).toString() == row)
            return {args.at(1).toDouble(), args.at(2).toDouble()};
    }
    return {-1, -1};
}

bool near(double a, double b, double tolerance = 1e-3)
{
    return std::fabs(a - b) <= tolerance;
}

QString pair(const QPair<double, double>& level)
{
    return QString("%1/%2").arg(level.first).arg(level.second);
}

struct Plugged
{
    explicit Plugged(MixerWorld& world, double rate = 48000, uint32_t size = 512)
        : w(world)
    {
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey("kt40-live-r2");
        setup.sampleRate = rate;
        setup.bufferSize = size;
        QVERIFY(w.world->plug(setup));
        m = &w.start();
        QCOMPARE(m->currentDevice(), QString("KT40 Live"));
        iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(LevelEngine::isRunning());
        QCOMPARE(LevelEngine::device(), iface);
        QTRY_VERIFY(w.mixerPlays(iface));
    }

    void signal(uint32_t channel, const QString& words)
    {
        const auto config = simworld::SignalConfig::fromWords(words.split(' '), nullptr);
        QVERIFY(config);
        QVERIFY(w.world->setInputSignal("kt40-live-r2", channel, *config));
    }

    MixerWorld& w;
    AudioChannelManage* m = nullptr;
    ahal::ObjectId iface = 0;
};

} // namespace

class TestLevelEngine : public QObject
{
    Q_OBJECT

private slots:
    // What `tbsim signal kt40-live-r2 1 ...` shows on the "In 1" meter.
    void inputLevel_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<double>("level");
        QTest::newRow("dc 0.5") << "dc 0.5" << 50.0;
        QTest::newRow("negative dc") << "dc -0.75" << 75.0;
        QTest::newRow("sine 1000 Hz at 0.25") << "sine 1000 0.25" << 25.0;
        QTest::newRow("full scale") << "dc 1" << 100.0;
        QTest::newRow("silence") << "silence" << 0.0;
    }
    void inputLevel()
    {
        QFETCH(QString, signal);
        QFETCH(double, level);
        MixerWorld w;
        Plugged p(w);
        QSignalSpy hardware(p.m, &AudioChannelManage::hardwareLevelUpdated);
        QSignalSpy effects(p.m, &AudioChannelManage::fxLevelUpdated);
        p.signal(0, signal);
        p.signal(1, "dc 0.125");
        w.hal.advanceFrames(4 * 512, 48000);
        QVERIFY(LevelEngine::deliverLevels());
        QVERIFY(!LevelEngine::deliverLevels()); // nothing new since
        const auto in1 = lastLevel(hardware, "In 1");
        QVERIFY2(near(in1.first, level, 0.01) && in1.second == 0.0, qPrintable(pair(in1)));
        QVERIFY(near(lastLevel(hardware, "In 2").first, 12.5));
        QCOMPARE(lastLevel(hardware, "OTG Input 1/2"), qMakePair(0.0, 0.0));
        const auto fx3 = lastLevel(effects, "Fx 3");
        QVERIFY2(near(fx3.first, level, 0.01) && fx3.second == fx3.first, qPrintable(pair(fx3)));
        QCOMPARE(effects.count(), 5);
        QCOMPARE(hardware.count(), 3);
    }

    void boundPairAndOtgLevels()
    {
        MixerWorld w;
        Plugged p(w);
        p.m->setStereoBindStatus(true);
        QTRY_VERIFY(LevelEngine::isRunning());
        QSignalSpy hardware(p.m, &AudioChannelManage::hardwareLevelUpdated);
        QSignalSpy effects(p.m, &AudioChannelManage::fxLevelUpdated);
        p.signal(0, "dc 1");
        p.signal(1, "dc 0.5");
        p.signal(2, "dc 0.25");
        p.signal(3, "dc -0.375");
        w.hal.advanceFrames(4 * 512, 48000);
        QVERIFY(LevelEngine::deliverLevels());
        QCOMPARE(hardware.count(), 2);
        QCOMPARE(lastLevel(hardware, "In 1/2"), qMakePair(100.0, 50.0));
        QCOMPARE(lastLevel(hardware, "OTG Input 1/2"), qMakePair(25.0, 37.5));
        QCOMPARE(lastLevel(effects, "Fx 5/6"), qMakePair(25.0, 37.5));
        QCOMPARE(lastLevel(effects, "Fx 4"), qMakePair(50.0, 50.0));
    }

    // The engine's own timer brings the levels to the signals.
    void levelsArriveOnTheirOwn()
    {
        MixerWorld w;
        Plugged p(w);
        QSignalSpy hardware(p.m, &AudioChannelManage::hardwareLevelUpdated);
        p.signal(0, "dc 0.5");
        w.hal.advanceFrames(2 * 512, 48000);
        QTRY_VERIFY(near(lastLevel(hardware, "In 1").first, 50.0));
        // Stopped: nothing more arrives, even with cycles run.
        LevelEngine::stop();
        hardware.clear();
        w.hal.advanceFrames(4 * 512, 48000);
        QTest::qWait(5 * w.manager->timings().levelDeliveryMs);
        QCOMPARE(hardware.count(), 0);
        QVERIFY(!LevelEngine::deliverLevels());
        QCOMPARE(w.hal.census().captureUnits, size_t(0));
    }

    // Resting inputs keep the delivery's beat: a delivery of silence after
    // zero was said emits nothing, and the first level that comes up is
    // emitted on the very next beat.
    void restingInputsKeepTheirBeat()
    {
        MixerWorld w;
        Plugged p(w);
        QTimer* delivery = runningTimer(p.m, "levelDelivery");
        QVERIFY(delivery);
        QSignalSpy hardware(p.m, &AudioChannelManage::hardwareLevelUpdated);
        QSignalSpy effects(p.m, &AudioChannelManage::fxLevelUpdated);
        p.signal(0, "dc 0.5");
        w.hal.advanceFrames(2 * 512, 48000);
        beat(delivery);
        QVERIFY(near(lastLevel(hardware, "In 1").first, 50.0));
        // The held peak falls below the floor within five seconds: zero is
        // said once.
        p.signal(0, "silence");
        w.hal.advanceFrames(5 * 48000, 48000);
        beat(delivery);
        QCOMPARE(lastLevel(hardware, "In 1"), qMakePair(0.0, 0.0));
        QCOMPARE(lastLevel(effects, "Fx 3"), qMakePair(0.0, 0.0));
        hardware.clear();
        effects.clear();
        for (int i = 0; i < 3; ++i) {
            w.hal.advanceFrames(2 * 512, 48000);
            beat(delivery);
        }
        QCOMPARE(hardware.count(), 0);
        QCOMPARE(effects.count(), 0);
        QVERIFY(delivery->isActive());
        QCOMPARE(delivery->interval(), w.manager->timings().levelDeliveryMs);
        p.signal(1, "dc 0.25");
        w.hal.advanceFrames(2 * 512, 48000);
        beat(delivery);
        QCOMPARE(hardware.count(), 3);
        QVERIFY(near(lastLevel(hardware, "In 2").first, 25.0));
        QVERIFY(near(lastLevel(effects, "Fx 4").first, 25.0));
    }

    // Resting mixer meters keep the poll's beat: a poll that finds every
    // level at zero, as the last one said, emits nothing; the first level
    // that comes up is emitted by the very next poll, with the others.
    void restingMixerMetersKeepTheirBeat()
    {
        MixerWorld w;
        Plugged p(w);
        p.m->setOutputChannel(true, false, true);
        QTimer* poll = runningTimer(p.m, "meterPoll");
        QVERIFY(poll);
        QSignalSpy virtuals(p.m, &AudioChannelManage::virtualLevelUpdated);
        QSignalSpy outputs(p.m, &AudioChannelManage::outputLevelUpdated);
        QSignalSpy pad(p.m, &AudioChannelManage::soundPadLevelUpdated);
        // Nothing routed and nothing played: zero, said at the latest by
        // this poll.
        w.hal.advanceFrames(2048, 48000);
        beat(poll);
        for (const QList<QVariant>& args : std::as_const(outputs))
            QVERIFY(args.at(1).toDouble() == 0.0 && args.at(2).toDouble() == 0.0);
        outputs.clear();
        pad.clear();
        for (int i = 0; i < 3; ++i) {
            w.hal.advanceFrames(2048, 48000);
            beat(poll);
        }
        QCOMPARE(virtuals.count(), 0);
        QCOMPARE(outputs.count(), 0);
        QCOMPARE(pad.count(), 0);
        QVERIFY(poll->isActive());
        QCOMPARE(poll->interval(), w.manager->timings().meterPollMs);

        // An application comes up: the first poll that finds its level says
        // it, and every other meter with it.
        QVERIFY(w.playDc(4711, "0.8", "0.4", "Playback 1/2"));
        int polls = 0;
        while (virtuals.isEmpty() && polls < 50) {
            w.hal.advanceFrames(2048, 48000);
            beat(poll);
            ++polls;
        }
        QVERIFY(lastLevel(virtuals, "Playback 1/2").first > 0);
        QCOMPARE(outputs.count(), 2);
        QCOMPARE(pad.count(), 1);
    }

    // Every input reaches the mix, whatever buffer size the settings panel
    // offers at the rate, the largest ones included.
    void inputsInTheMix_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint>("size");
        QTest::newRow("48000, 512") << 48000.0 << 512u;
        QTest::newRow("48000, 2048") << 48000.0 << 2048u;
        QTest::newRow("96000, 4096") << 96000.0 << 4096u;
        QTest::newRow("176400, 8192") << 176400.0 << 8192u;
        QTest::newRow("192000, 8192") << 192000.0 << 8192u;
    }
    void inputsInTheMix()
    {
        QFETCH(double, rate);
        QFETCH(uint, size);
        MixerWorld w;
        Plugged p(w, rate, size);
        p.m->setOutputChannel(true, false, true);
        p.m->setOutputChannel(false, true, true);
        p.signal(0, "dc 0.5");
        p.signal(1, "dc 0.25");
        p.signal(2, "dc 0.125");
        p.signal(3, "dc 0.0625");
        QCOMPARE(w.hal.enableCapture(p.iface, 4 * size), ahal::kNoError);
        // The capture reaches the mix a cycle later.
        w.hal.advanceFrames(size, rate);
        w.hal.clearCapture(p.iface);
        w.hal.advanceFrames(3 * size, rate);
        const auto data = w.hal.captured(p.iface);
        QCOMPARE(data.frames(), size_t(3 * size));
        const float want[4] = {0.875f, 0.8125f, 0.875f, 0.8125f};
        for (uint32_t c = 0; c < 4; ++c) {
            const std::vector<float> channel = data.channel(c);
            for (size_t i = 0; i < channel.size(); ++i)
                QVERIFY2(std::fabs(channel[i] - want[c]) < 1e-6,
                         qPrintable(QString("output %1 frame %2: %3").arg(c).arg(i).arg(channel[i])));
        }
        QSignalSpy hardware(p.m, &AudioChannelManage::hardwareLevelUpdated);
        QVERIFY(LevelEngine::deliverLevels());
        QCOMPARE(lastLevel(hardware, "In 1").first, 50.0);
    }

    void startFailures_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no unit") << int(ahal::SimAudioHal::Op::NewCaptureUnit)
                                 << "[LevelEngine] AudioComponentInstanceNew failed";
        QTest::newRow("initialise") << int(ahal::SimAudioHal::Op::CaptureInitialize)
                                    << QString("[LevelEngine] AudioUnitInitialize err=%1").arg(ahal::kIllegalOperation);
        QTest::newRow("start") << int(ahal::SimAudioHal::Op::CaptureStart)
                               << QString("[LevelEngine] AudioOutputUnitStart err=%1").arg(ahal::kIllegalOperation);
    }
    void startFailures()
    {
        QFETCH(int, op);
        QFETCH(QString, warning);
        MixerWorld w;
        Plugged p(w);
        LogCapture log;
        w.hal.failNext(ahal::SimAudioHal::Op(op), ahal::kIllegalOperation);
        LevelEngine::start(p.m, p.iface, 4, {"In 1", "In 2", "OTG Input 1/2"}, {1, 2, 3}, {-1, -1, 4});
        QVERIFY2(log.contains(warning), qPrintable(log.lines().join('\n')));
        QVERIFY(!LevelEngine::isRunning());
        QCOMPARE(w.hal.census().captureUnits, size_t(0));
        QVERIFY(!log.contains("[LevelEngine] started"));
        // The next start works.
        LevelEngine::start(p.m, p.iface, 4, {"In 1", "In 2", "OTG Input 1/2"}, {1, 2, 3}, {-1, -1, 4});
        QVERIFY(LevelEngine::isRunning());
        QVERIFY(log.contains(QString("[LevelEngine] started: dev=%1 inCh=4").arg(p.iface)));
    }

    void startWithoutDeviceOrChannels_data()
    {
        QTest::addColumn<bool>("noDevice");
        QTest::addColumn<int>("channels");
        QTest::newRow("device 0") << true << 4;
        QTest::newRow("no input channel") << false << 0;
    }
    void startWithoutDeviceOrChannels()
    {
        QFETCH(bool, noDevice);
        QFETCH(int, channels);
        MixerWorld w;
        Plugged p(w);
        LogCapture log;
        const ahal::ObjectId device = noDevice ? 0 : p.iface;
        LevelEngine::start(p.m, device, channels, {"In 1"}, {1}, {-1});
        QVERIFY(log.contains(QString("[LevelEngine] start aborted: dev=%1 inChannels=%2").arg(device).arg(channels)));
        QVERIFY(!LevelEngine::isRunning());
        QCOMPARE(w.hal.census().captureUnits, size_t(0));
    }

    // After an outside rate change the capture's format no longer fits:
    // its cycles do nothing until it is started again.
    void outsideRateChangeSilencesTheCapture()
    {
        MixerWorld w;
        Plugged p(w);
        p.signal(0, "dc 0.5");
        w.hal.advanceFrames(2 * 512, 48000);
        QVERIFY(LevelEngine::deliverLevels());
        QCOMPARE(w.hal.setRateFromOutside(p.iface, 96000), ahal::kNoError);
        w.hal.waitNotificationsIdle();
        w.hal.advanceFrames(4 * 512, 96000);
        QVERIFY(!LevelEngine::deliverLevels());
        LevelEngine::start(p.m, p.iface, 4, {"In 1"}, {1}, {-1});
        w.hal.advanceFrames(2 * 512, 96000);
        QVERIFY(LevelEngine::deliverLevels());
    }

    // The meters the mixer measures, through the meter poll: each poll
    // takes the peaks of the cycles run since the one before.
    void mixerMeters()
    {
        MixerWorld w;
        Plugged p(w);
        p.m->setOutputChannel(true, false, true);
        QSignalSpy virtuals(p.m, &AudioChannelManage::virtualLevelUpdated);
        QSignalSpy outputs(p.m, &AudioChannelManage::outputLevelUpdated);
        QVERIFY(w.playDc(4711, "0.8", "0.4", "Playback 1/2"));
        QPair<double, double> level{-1, -1};
        for (int polls = 0; polls < 50 && !near(level.first, 80, 0.01); ++polls) {
            w.playAndMeter(2048);
            level = lastLevel(virtuals, "Playback 1/2");
        }
        QVERIFY2(near(level.first, 80, 0.01) && near(level.second, 40, 0.01), qPrintable(pair(level)));
        QVERIFY(lastLevel(outputs, "Stream Input").first > 0);
        QCOMPARE(outputs.at(0).at(0).toString(), QString("Stream Input"));
        QCOMPARE(outputs.at(1).at(0).toString(), QString("Chat Input"));

        // Unrouted: one zero, then nothing for the channel.
        w.mixer->unassign("Playback 1/2");
        w.playAndMeter(2048);
        QCOMPARE(lastLevel(virtuals, "Playback 1/2"), qMakePair(0.0, 0.0));
        const qsizetype seen = virtuals.count();
        for (int i = 0; i < 4; ++i)
            w.playAndMeter(2048);
        QCOMPARE(virtuals.count(), seen);
    }

    // Start and stop from the main thread while the interface runs in real
    // time and the capture's cycles come and go.
    void startAndStopWhileCapturing()
    {
        MixerWorld w;
        Plugged p(w);
        p.signal(0, "sine 440 0.5");
        p.signal(2, "dc 0.25");
        QSignalSpy hardware(p.m, &AudioChannelManage::hardwareLevelUpdated);
        w.hal.setPacing(ahal::SimAudioHal::Pacing::RealTime);
        QCOMPARE(w.hal.setBufferFrameSizeFromOutside(p.iface, 64), ahal::kNoError);
        const QStringList apart{"In 1", "In 2", "OTG Input 1/2"};
        const QStringList bound{"In 1/2", "OTG Input 1/2"};
        for (int i = 0; i < 60; ++i) {
            if (i % 2)
                LevelEngine::start(p.m, p.iface, 4, bound, {1, 3}, {2, 4});
            else
                LevelEngine::start(p.m, p.iface, 4, apart, {1, 2, 3}, {-1, -1, 4});
            LevelEngine::setBound(i % 3 == 0);
            QTest::qWait(i % 4);
            LevelEngine::deliverLevels();
            if (i % 5 == 0)
                LevelEngine::stop();
        }
        LevelEngine::start(p.m, p.iface, 4, apart, {1, 2, 3}, {-1, -1, 4});
        QTRY_VERIFY(near(lastLevel(hardware, "OTG Input 1/2").first, 25.0));
        LevelEngine::stop();
        w.hal.setPacing(ahal::SimAudioHal::Pacing::LockStep);
        QCOMPARE(w.hal.census().captureUnits, size_t(0));
    }
};

TB_TEST_GUILESS_MAIN(TestLevelEngine)
#include "tst_levelengine.moc"
