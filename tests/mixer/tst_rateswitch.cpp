// Switching the interface's sample rate and buffer size on the simulated
// world: the staged switch step by step (with scaled delays, and once at
// the real ones), what the interface refuses, the nearest buffer size, the
// busy signal, the user's master mutes, the capture after the switch, the
// format put back after a configuration, and rate changes made by other
// programs.

#include "LogCapture.h"
#include "MixerWorld.h"
#include "TestMain.h"

#include "device/FormatSettings.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

namespace {

const char* const kDrivers[] = {"ToneBenchStream_UID", "ToneBenchChat_UID", "ToneBenchCustom_UID",
                                "ToneBenchMulti_UID"};
const QString kUid = QStringLiteral("KelvoAudio:kt40-live-r2");

int indexOf(const QStringList& lines, const QString& part, int from)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(part))
            return i;
    return -1;
}

// Fails with the first fragment not found after the one before it.
QString missingInOrder(const QStringList& lines, const QStringList& fragments)
{
    int at = 0;
    for (const QString& fragment : fragments) {
        const int found = indexOf(lines, fragment, at);
        if (found < 0)
            return fragment;
        at = found + 1;
    }
    return QString();
}

QList<bool> busyValues(const QSignalSpy& spy)
{
    QList<bool> values;
    for (const auto& args : spy)
        values << args.at(0).toBool();
    return values;
}

QStringList messages(const QSignalSpy& spy)
{
    QStringList out;
    for (const auto& args : spy)
        out << args.at(0).toString() + ": " + args.at(1).toString();
    return out;
}

// The interface plugged at a rate and size, the control object configured
// and its first restore of the format done.
struct Rig
{
    explicit Rig(MixerWorld& world, double rate = 48000, uint32_t size = 512,
                 AudioChannelManage::Timings timings = MixerWorld::fastTimings())
        : w(world)
    {
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey("kt40-live-r2");
        setup.sampleRate = rate;
        setup.bufferSize = size;
        QVERIFY(w.world->plug(setup));
        LogCapture log;
        m = &w.start(timings);
        iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(log.contains("sync virtual ToneBenchStream_UID buffer="));
        waitIdle();
        // Signals as lines of the log, in order with the object's own.
        QObject::connect(m, &AudioChannelManage::rateSwitchBusyChanged, m,
                         [](bool busy) { qInfo("[test] busy %d", int(busy)); });
        QObject::connect(m, &AudioChannelManage::sendMessage, m, [](const QString& type, const QString& text) {
            qInfo("[test] message %s %s", qUtf8Printable(type), qUtf8Printable(text));
        });
        QObject::connect(m, &AudioChannelManage::AsioInfoUpdated, m, [](const QVariantMap& map) {
            QStringList sizes;
            for (const QVariant& size : map.value("supportedSizes").toList())
                sizes << size.toString();
            qInfo("[test] asio rate=%.0f sizes=%s preferred=%d", map.value("currentSampleRate").toDouble(),
                  qUtf8Printable(sizes.join(',')), map.value("preferredSize").toInt());
        });
        w.inserts.clear();
    }

    // Until no switch runs and its end has been signalled.
    void waitIdle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m->isRateSwitchBusy(), 15000);
        w.hal.waitNotificationsIdle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    double rateOf(ahal::ObjectId device)
    {
        double rate = 0;
        w.hal.nominalSampleRate(device, rate);
        return rate;
    }
    uint32_t sizeOf(ahal::ObjectId device)
    {
        uint32_t size = 0;
        w.hal.bufferFrameSize(device, ahal::Scope::Global, size);
        return size;
    }
    // "rate/size" of the interface and of every driver device.
    QStringList formats()
    {
        w.hal.waitNotificationsIdle();
        QStringList out{QString("%1/%2").arg(rateOf(iface)).arg(sizeOf(iface))};
        for (const char* uid : kDrivers) {
            const ahal::ObjectId device = w.deviceFor(uid);
            out << QString("%1/%2").arg(rateOf(device)).arg(sizeOf(device));
        }
        return out;
    }
    static QStringList all(const QString& format) { return QStringList(5, format); }

    MixerWorld& w;
    AudioChannelManage* m = nullptr;
    ahal::ObjectId iface = 0;
};

// Notes the thread each line containing `part` was logged on.
class ThreadOfLine
{
public:
    explicit ThreadOfLine(const char* part)
    {
        self() = this;
        m_part = part;
        m_previous = qInstallMessageHandler(&ThreadOfLine::handler);
    }
    ~ThreadOfLine()
    {
        qInstallMessageHandler(m_previous);
        self() = nullptr;
    }
    QThread* thread() const { return m_thread.loadAcquire(); }

private:
    static ThreadOfLine*& self()
    {
        static ThreadOfLine* current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (ThreadOfLine* me = self()) {
            if (message.contains(QString::fromUtf8(me->m_part)))
                me->m_thread.storeRelease(QThread::currentThread());
            if (me->m_previous)
                me->m_previous(type, context, message);
        }
    }
    const char* m_part = nullptr;
    QtMessageHandler m_previous = nullptr;
    QAtomicPointer<QThread> m_thread;
};

} // namespace

class TestRateSwitch : public QObject
{
    Q_OBJECT

private slots:
    void stagedSwitch()
    {
        MixerWorld w;
        Rig rig(w, 48000, 8);
        QSignalSpy busy(rig.m, &AudioChannelManage::rateSwitchBusyChanged);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        LogCapture log;
        ThreadOfLine pool("后台开始");

        rig.m->setCurSampleRate(96000);
        // At once: busy, chains through, capture stopped, outputs muted.
        QCOMPARE(busyValues(busy), QList<bool>{true});
        QCOMPARE(w.inserts.calls(), QStringList{"suspend"});
        QVERIFY(!LevelEngine::isRunning());
        QVERIFY(w.mixer->isMasterMuteStream() && w.mixer->isMasterMuteChat());
        QCOMPARE(rig.rateOf(rig.iface), 48000.0);

        rig.waitIdle();
        QStringList timeline{"[test] busy 1",
                             "[test] inserts suspend",
                             "[LevelEngine] stop()",
                             "setCurSampleRate 已停止输入/输出 rate=96000,等待200ms后真正切换",
                             "setCurSampleRate 200ms到期,真正切换 rate=96000",
                             "setCurSampleRate 96000 -> 硬件 err=0"};
        for (const char* uid : kDrivers)
            timeline << QString("sync virtual %1 rate=96000 err=0").arg(uid);
        timeline << "setCurSampleRate 96000: oldSize=8 sizes=16,32,64,128,256,512,1024,2048,4096"
                 << "setCurSampleRate 96000: buffer size 8 -> 16 (不在新列表中,自动选最近值)"
                 << "setCurSampleRate 96000: 写硬件 buffer 16 -> err=0";
        for (const char* uid : kDrivers)
            timeline << QString("sync virtual %1 buffer=16 err=0").arg(uid);
        timeline << "[test] asio rate=96000 sizes=16,32,64,128,256,512,1024,2048,4096 preferred=16"
                 << "setCurSampleRate 硬件切换完成,重启电平引擎 rate=96000"
                 << QString("setCurSampleRate 后台开始 levelEngineStart dev=%1 inCh=4").arg(rig.iface)
                 << "setCurSampleRate levelEngineStart+reset完成 rate=96000 (输出已静音,1s后恢复)"
                 << QString("[LevelEngine] started: dev=%1 inCh=4").arg(rig.iface)
                 << "setCurSampleRate 1s到期 当前mute stream=1 chat=1 → 恢复为 stream=0 chat=0"
                 << "[test] inserts resume 96000"
                 << "setCurSampleRate 输出已恢复 rate=96000"
                 << "[AudioChannelManage] toast: 'Applied successfully!'"
                 << "[test] message success Applied successfully!"
                 << "[test] busy 0";
        const QString missing = missingInOrder(log.lines(), timeline);
        QVERIFY2(missing.isEmpty(), qPrintable("missing or out of order: " + missing));

        QVERIFY(pool.thread() && pool.thread() != QThread::currentThread());
        QCOMPARE(rig.formats(), Rig::all("96000/16"));
        QCOMPARE(FormatSettings::loadSavedSampleRate(kUid), 96000.0);
        QCOMPARE(FormatSettings::loadSavedPreferredSize(kUid), 16);
        QCOMPARE(rig.m->asioInfoMap().value("currentSampleRate").toDouble(), 96000.0);
        QCOMPARE(w.mixer->sampleRate(), 96000.0);
        QVERIFY(!w.mixer->isMasterMuteStream() && !w.mixer->isMasterMuteChat());
        QCOMPARE(LevelEngine::device(), rig.iface);
        QCOMPARE(messages(message), QStringList{"success: Applied successfully!"});
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
        // The program's own writes were announced and left alone.
        QVERIFY(log.contains("外部采样率变更 96000 被忽略:软件切换进行中"));
        QVERIFY(!log.contains("检测到外部采样率变更"));
    }

    // At the real delays: about 1.35 s from the request to the message.
    void stagedSwitchInRealTime()
    {
        MixerWorld w;
        AudioChannelManage::Timings timings = MixerWorld::fastTimings();
        const AudioChannelManage::Timings real;
        timings.switchQuietMs = real.switchQuietMs;
        timings.switchSettleMs = real.switchSettleMs;
        timings.switchMutedMs = real.switchMutedMs;
        Rig rig(w, 48000, 512, timings);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        QElapsedTimer clock;
        clock.start();
        rig.m->setCurSampleRate(44100);
        QVERIFY(message.wait(15000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 1350, qPrintable(QString::number(elapsed)));
        QCOMPARE(message.first().at(0).toString(), QString("success"));
        rig.waitIdle();
        QCOMPARE(rig.formats(), Rig::all("44100/512"));
    }

    void requestsDuringASwitchAreRejected()
    {
        MixerWorld w;
        Rig rig(w);
        QSignalSpy busy(rig.m, &AudioChannelManage::rateSwitchBusyChanged);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        LogCapture log;
        rig.m->setCurSampleRate(96000);
        QTest::qWait(5);
        rig.m->setCurSampleRate(88200);
        rig.m->setCurBufferSize(256);
        QVERIFY(log.contains("[AudioChannelManage] setCurSampleRate 88200 被拒绝:上一次切换未完成"));
        QVERIFY(log.contains("[AudioChannelManage] setCurBufferSize 256 被拒绝:上一次切换未完成"));
        QCOMPARE(busyValues(busy), QList<bool>{true});
        rig.waitIdle();
        QCOMPARE(w.inserts.calls().filter("suspend").size(), 1);
        QCOMPARE(rig.formats(), Rig::all("96000/512"));
        QCOMPARE(message.count(), 1);
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
    }

    // A rate the interface refuses changes nothing and is told as an error.
    void refusedRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("injected");
        QTest::newRow("rate the interface does not offer") << 22050.0 << false;
        QTest::newRow("refused by the hardware") << 96000.0 << true;
    }
    void refusedRate()
    {
        QFETCH(double, rate);
        QFETCH(bool, injected);
        MixerWorld w;
        Rig rig(w);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        QSignalSpy asio(rig.m, &AudioChannelManage::AsioInfoUpdated);
        const QVariantMap before = rig.m->asioInfoMap();
        if (injected)
            w.hal.failNext(ahal::SimAudioHal::Op::SetNominalSampleRate, ahal::kUnsupportedFormat);
        rig.m->setCurSampleRate(rate);
        rig.waitIdle();
        QCOMPARE(messages(message),
                 QStringList{QString("error: The interface did not accept the sample rate %1 Hz.").arg(rate)});
        QCOMPARE(rig.formats(), Rig::all("48000/512"));
        QCOMPARE(rig.m->asioInfoMap(), before);
        QCOMPARE(asio.count(), 1);
        QCOMPARE(asio.first().first().toMap(), before);
        QCOMPARE(FormatSettings::loadSavedSampleRate(kUid), 0.0);
        QCOMPARE(FormatSettings::loadSavedPreferredSize(kUid), 0);
        QCOMPARE(w.mixer->sampleRate(), 48000.0);
        // Everything the switch stopped runs again.
        QCOMPARE(w.inserts.calls().filter(QRegularExpression("suspend|resume")),
                 (QStringList{"suspend", "resume 48000"}));
        QCOMPARE(LevelEngine::device(), rig.iface);
        QVERIFY(!w.mixer->isMasterMuteStream() && !w.mixer->isMasterMuteChat());
    }

    // The new rate is taken, the buffer size the interface refuses is not.
    void refusedSizeDuringARateSwitch()
    {
        MixerWorld w;
        Rig rig(w, 48000, 8);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        w.hal.failNext(ahal::SimAudioHal::Op::SetBufferFrameSize, ahal::kUnsupportedFormat);
        rig.m->setCurSampleRate(96000);
        rig.waitIdle();
        QCOMPARE(messages(message), QStringList{"error: The interface did not accept the buffer size 16."});
        QCOMPARE(rig.formats(), Rig::all("96000/8"));
        QCOMPARE(rig.m->asioInfoMap().value("preferredSize").toInt(), 8);
        QCOMPARE(rig.m->asioInfoMap().value("currentSampleRate").toDouble(), 96000.0);
        QCOMPARE(FormatSettings::loadSavedSampleRate(kUid), 96000.0);
        QCOMPARE(FormatSettings::loadSavedPreferredSize(kUid), 0);
        QCOMPARE(w.mixer->sampleRate(), 96000.0);
    }

    void bufferSize_data()
    {
        QTest::addColumn<uint>("size");
        QTest::addColumn<bool>("injected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("result");
        QTest::newRow("accepted") << 256u << false << "success: Applied successfully!" << 256;
        QTest::newRow("beyond the interface's range")
            << 16384u << false << "error: The interface did not accept the buffer size 16384." << 512;
        QTest::newRow("refused by the hardware")
            << 128u << true << "error: The interface did not accept the buffer size 128." << 512;
    }
    void bufferSize()
    {
        QFETCH(uint, size);
        QFETCH(bool, injected);
        QFETCH(QString, message);
        QFETCH(int, result);
        MixerWorld w;
        Rig rig(w);
        QSignalSpy busy(rig.m, &AudioChannelManage::rateSwitchBusyChanged);
        QSignalSpy messagesSeen(rig.m, &AudioChannelManage::sendMessage);
        QSignalSpy asio(rig.m, &AudioChannelManage::AsioInfoUpdated);
        LogCapture log;
        if (injected)
            w.hal.failNext(ahal::SimAudioHal::Op::SetBufferFrameSize, ahal::kUnsupportedFormat);
        rig.m->setCurBufferSize(size);
        QCOMPARE(messages(messagesSeen), QStringList{message});
        QVERIFY(!rig.m->isRateSwitchBusy());
        rig.waitIdle();
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
        QCOMPARE(rig.formats(), Rig::all(QString("48000/%1").arg(result)));
        QCOMPARE(rig.m->asioInfoMap().value("preferredSize").toInt(), result);
        QCOMPARE(FormatSettings::loadSavedPreferredSize(kUid), result == 512 ? 0 : result);
        // Nothing else is disturbed, and the map is not sent.
        QCOMPARE(asio.count(), 0);
        QVERIFY(!log.contains("[LevelEngine] stop()"));
        QVERIFY(w.inserts.calls().filter("suspend").isEmpty());
    }

    // The size moves to the nearest one the new rate offers (the smaller on
    // a tie) and reaches the interface, the drivers and the settings.
    void nearestBufferSize_data()
    {
        QTest::addColumn<double>("fromRate");
        QTest::addColumn<uint>("fromSize");
        QTest::addColumn<double>("toRate");
        QTest::addColumn<int>("size");
        QTest::newRow("8 at 96000") << 48000.0 << 8u << 96000.0 << 16;
        QTest::newRow("24 above 96000") << 48000.0 << 24u << 192000.0 << 32;
        QTest::newRow("24 at 44100, a tie") << 48000.0 << 24u << 44100.0 << 16;
        QTest::newRow("4096 down to 48000") << 96000.0 << 4096u << 48000.0 << 2048;
        QTest::newRow("512 stays") << 48000.0 << 512u << 96000.0 << 512;
        QTest::newRow("8192 stays at 176400") << 192000.0 << 8192u << 176400.0 << 8192;
    }
    void nearestBufferSize()
    {
        QFETCH(double, fromRate);
        QFETCH(uint, fromSize);
        QFETCH(double, toRate);
        QFETCH(int, size);
        MixerWorld w;
        Rig rig(w, fromRate, fromSize);
        rig.m->setCurSampleRate(toRate);
        rig.waitIdle();
        QCOMPARE(rig.formats(), Rig::all(QString("%1/%2").arg(toRate).arg(size)));
        QCOMPARE(rig.m->asioInfoMap().value("preferredSize").toInt(), size);
        QCOMPARE(FormatSettings::loadSavedPreferredSize(kUid), size);
    }

    // A restore that corrects both size and rate shows one busy stretch:
    // the buffer switch's late "not busy" does not cut into the rate switch.
    void busyStaysUpThroughARestore()
    {
        MixerWorld w;
        FormatSettings::saveSampleRate(kUid, 44100);
        FormatSettings::savePreferredSize(kUid, 256);
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage::Services services;
        services.hal = &w.hal;
        services.mixer = w.mixer.get();
        services.config = &w.config;
        services.recorder = &w.recorder;
        services.router = &w.router;
        services.inserts = &w.inserts;
        services.timings = MixerWorld::fastTimings();
        services.timings.restoreFormatDelayMs = 30;
        services.timings.switchMutedMs = 1000;
        w.manager = std::make_unique<AudioChannelManage>(services);
        AudioChannelManage& m = *w.manager;
        QSignalSpy busy(&m, &AudioChannelManage::rateSwitchBusyChanged);
        QSignalSpy message(&m, &AudioChannelManage::sendMessage);
        LogCapture log;
        QVERIFY(QTest::qWaitFor([&] { return log.contains("setCurSampleRate 200ms到期"); }, 5000));
        QCOMPARE(busyValues(busy), QList<bool>{true});
        QVERIFY(QTest::qWaitFor([&] { return log.contains("levelEngineStart+reset完成"); }, 5000));
        QCOMPARE(busyValues(busy), QList<bool>{true});
        QTRY_VERIFY(log.contains("setCurSampleRate 输出已恢复 rate=44100"));
        QTRY_COMPARE(busyValues(busy), (QList<bool>{true, false}));
        QTest::qWait(20);
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
        QCOMPARE(message.count(), 0); // both put back silently
        const QStringList lines = log.lines();
        QVERIFY(indexOf(lines, "setCurBufferSize 256 -> 硬件 err=0", 0)
                < indexOf(lines, "setCurSampleRate 已停止输入/输出 rate=44100", 0));
    }

    // The user's master mute set while the switch holds the outputs muted
    // is the one in force afterwards; the outputs stay muted until then.
    void masterMuteSetDuringASwitch_data()
    {
        QTest::addColumn<bool>("isStream");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("during");
        QTest::newRow("stream muted") << true << false << true;
        QTest::newRow("chat unmuted") << false << true << false;
    }
    void masterMuteSetDuringASwitch()
    {
        QFETCH(bool, isStream);
        QFETCH(bool, before);
        QFETCH(bool, during);
        MixerWorld w;
        Rig rig(w);
        rig.m->setOutputMute(before, isStream);
        rig.m->setCurSampleRate(96000);
        rig.m->setOutputMute(during, isStream);
        auto muted = [&](bool stream) {
            return stream ? w.mixer->isMasterMuteStream() : w.mixer->isMasterMuteChat();
        };
        QVERIFY(muted(isStream));
        rig.waitIdle();
        QCOMPARE(muted(isStream), during);
        QCOMPARE(muted(!isStream), false);
    }

    // The capture comes back on the interface and hardware list as they are
    // when the switch ends.
    void captureAfterASwitch_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("bound meanwhile") << "bind";
        QTest::newRow("re-enumerated meanwhile") << "reenumerate";
        QTest::newRow("unplugged meanwhile") << "unplug";
    }
    void captureAfterASwitch()
    {
        QFETCH(QString, change);
        MixerWorld w;
        AudioChannelManage::Timings timings = MixerWorld::fastTimings();
        timings.switchMutedMs = 500;
        Rig rig(w, 48000, 512, timings);
        LogCapture log;
        rig.m->setCurSampleRate(96000);
        // After the hardware changed and the capture's restart was planned.
        QVERIFY(QTest::qWaitFor([&] { return log.contains("levelEngineStart+reset完成"); }, 5000));
        ahal::ObjectId expected = 0;
        if (change == "bind") {
            rig.m->setStereoBindStatus(true);
            expected = rig.iface;
        } else if (change == "reenumerate") {
            expected = w.hal.reenumerate(rig.iface);
            w.settle();
            QCOMPARE(rig.m->currentDevice(), QString("KT40 Live"));
        } else {
            QVERIFY(w.world->unplug("kt40-live-r2"));
            w.settle();
        }
        rig.waitIdle();
        QCOMPARE(LevelEngine::device(), expected);
        if (change == "bind") {
            const QStringList starts = log.lines().filter("[LevelEngine] start() called");
            QVERIFY(starts.last().endsWith("names=2"));
        }
    }

    // What the settings say is put back after a configuration, silently.
    void savedFormatIsPutBack_data()
    {
        QTest::addColumn<double>("savedRate");
        QTest::addColumn<int>("savedSize");
        QTest::addColumn<QString>("format");
        QTest::newRow("saved rate and size") << 44100.0 << 256 << "44100/256";
        QTest::newRow("a rate the interface does not offer") << 22050.0 << 0 << "48000/512";
        QTest::newRow("a size the rate does not offer") << 96000.0 << 8 << "96000/512";
    }
    void savedFormatIsPutBack()
    {
        QFETCH(double, savedRate);
        QFETCH(int, savedSize);
        QFETCH(QString, format);
        MixerWorld w;
        FormatSettings::saveSampleRate(kUid, savedRate);
        if (savedSize)
            FormatSettings::savePreferredSize(kUid, savedSize);
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        QSignalSpy message(&m, &AudioChannelManage::sendMessage);
        QTest::qWait(20);
        QTRY_VERIFY_WITH_TIMEOUT(!m.isRateSwitchBusy(), 15000);
        w.hal.waitNotificationsIdle();
        QCOMPARE(message.count(), 0);
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        for (ahal::ObjectId device : {iface, w.deviceFor("ToneBenchStream_UID"), w.deviceFor("ToneBenchMulti_UID")}) {
            double rate = 0;
            uint32_t size = 0;
            w.hal.nominalSampleRate(device, rate);
            w.hal.bufferFrameSize(device, ahal::Scope::Global, size);
            QCOMPARE(QString("%1/%2").arg(rate).arg(size), format);
        }
    }

    // A virtual device set to another rate by some program takes the
    // interface and every other virtual device along, through the settings
    // panel's loop back into setCurSampleRate.
    void outsideRateOnAVirtualDevice()
    {
        MixerWorld w;
        Rig rig(w);
        QSignalSpy rates(rig.m, &AudioChannelManage::curSampleRateUpdated);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        connect(rig.m, &AudioChannelManage::curSampleRateUpdated, rig.m,
                [&rig](float rate) { rig.m->setCurSampleRate(double(rate)); });
        QVERIFY(w.world->setRate("ToneBenchStream_UID", 88200));
        QTRY_COMPARE(rates.count(), 1);
        QCOMPARE(rates.first().first().toFloat(), 88200.0f);
        rig.waitIdle();
        QCOMPARE(rig.formats(), Rig::all("88200/512"));
        QCOMPARE(FormatSettings::loadSavedSampleRate(kUid), 88200.0);
        QCOMPARE(messages(message), QStringList{"success: Applied successfully!"});
        QCOMPARE(rates.count(), 1);
    }

    void outsideRateOnTheInterface()
    {
        MixerWorld w;
        Rig rig(w);
        QSignalSpy rates(rig.m, &AudioChannelManage::curSampleRateUpdated);
        QCOMPARE(w.hal.setRateFromOutside(rig.iface, 96000), ahal::kNoError);
        QTRY_COMPARE(rates.count(), 1);
        QCOMPARE(rates.first().first().toFloat(), 96000.0f);
    }

    // A virtual device moved to a rate the interface cannot run at is put
    // back to the interface's rate, and nothing else happens.
    void outsideRateTheInterfaceLacks()
    {
        MixerWorld w(false);
        ahal::DeviceProfile stream;
        stream.uid = "ToneBenchStream_UID";
        stream.name = "ToneBench Stream";
        stream.manufacturer = "Kelvo Virtual";
        stream.kind = ahal::DeviceProfile::Kind::Virtual;
        stream.outputStreams = {2};
        stream.availableRates = ahal::DeviceProfile::commonRates();
        stream.availableRates.insert(stream.availableRates.begin(), ahal::ValueRange{22050, 22050});
        const ahal::ObjectId device = w.hal.addDevice(stream);
        Rig rig(w);
        QSignalSpy rates(rig.m, &AudioChannelManage::curSampleRateUpdated);
        LogCapture log;
        QCOMPARE(w.hal.setRateFromOutside(device, 22050), ahal::kNoError);
        QTRY_VERIFY(log.contains("已恢复虚拟 ToneBenchStream_UID 采样率 -> 48000 err=0"));
        QVERIFY(log.contains("虚拟驱动 ToneBenchStream_UID 采样率被外部改为 22050(设备不支持),恢复为 48000"));
        rig.waitIdle();
        QCOMPARE(rig.rateOf(device), 48000.0);
        QCOMPARE(rig.rateOf(rig.iface), 48000.0);
        QCOMPARE(rates.count(), 0);
    }

    // Two quick outside changes: the first one's notification, handled
    // after the second change, is dropped; the interface ends at the last.
    void staleOutsideRateIsDropped()
    {
        MixerWorld w;
        Rig rig(w);
        QSignalSpy rates(rig.m, &AudioChannelManage::curSampleRateUpdated);
        connect(rig.m, &AudioChannelManage::curSampleRateUpdated, rig.m,
                [&rig](float rate) { rig.m->setCurSampleRate(double(rate)); });
        LogCapture log;
        QCOMPARE(w.hal.setRateFromOutside(rig.iface, 88200), ahal::kNoError);
        w.hal.waitNotificationsIdle();
        QCOMPARE(w.hal.setRateFromOutside(rig.iface, 96000), ahal::kNoError);
        w.hal.waitNotificationsIdle();
        QTRY_COMPARE(rates.count(), 1);
        QCOMPARE(rates.first().first().toFloat(), 96000.0f);
        QVERIFY(log.contains("outside rate change 88200 is stale (now 96000), dropped"));
        rig.waitIdle();
        QCOMPARE(rig.formats(), Rig::all("96000/512"));
    }

    // Another program sets a virtual device's rate while a switch runs: the
    // request is not lost; when the switch ends every device moves to the
    // rate asked last (one more switch, told like any other).
    void rateAskedDuringASwitchIsFollowed_data()
    {
        QTest::addColumn<bool>("panelLoop");
        QTest::addColumn<bool>("beforeHardware");
        QTest::addColumn<QList<double>>("asked");
        QTest::addColumn<double>("result");
        QTest::addColumn<int>("switches");
        // As `tbsim rate ToneBenchStream_UID 96000; sleep 0.5; tbsim rate
        // ToneBenchStream_UID 44100` does to the program.
        QTest::newRow("outside change, then another during its switch")
            << true << false << QList<double>{44100} << 44100.0 << 2;
        QTest::newRow("asked after the hardware changed") << false << false << QList<double>{44100} << 44100.0 << 2;
        // Nothing changed yet: the switch goes to the newer rate instead.
        QTest::newRow("asked before the hardware changed") << false << true << QList<double>{44100} << 44100.0 << 1;
        QTest::newRow("asked back to the switch's rate") << false << false << QList<double>{44100, 96000} << 96000.0 << 1;
    }
    void rateAskedDuringASwitchIsFollowed()
    {
        QFETCH(bool, panelLoop);
        QFETCH(bool, beforeHardware);
        QFETCH(QList<double>, asked);
        QFETCH(double, result);
        QFETCH(int, switches);
        MixerWorld w;
        AudioChannelManage::Timings timings = MixerWorld::fastTimings();
        timings.switchQuietMs = 300;
        Rig rig(w, 48000, 512, timings);
        QSignalSpy busy(rig.m, &AudioChannelManage::rateSwitchBusyChanged);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        LogCapture log;
        if (panelLoop) {
            // The settings panel's loop of the program.
            connect(rig.m, &AudioChannelManage::curSampleRateUpdated, rig.m,
                    [&rig](float rate) { rig.m->setCurSampleRate(double(rate)); });
            QVERIFY(w.world->setRate("ToneBenchStream_UID", 96000));
            QTRY_VERIFY(rig.m->isRateSwitchBusy());
        } else {
            rig.m->setCurSampleRate(96000);
        }
        if (!beforeHardware)
            QTRY_VERIFY(log.contains("setCurSampleRate 96000 -> 硬件 err=0"));
        for (double rate : asked) {
            QVERIFY(w.world->setRate("ToneBenchStream_UID", rate));
            w.hal.waitNotificationsIdle();
            QCoreApplication::processEvents();
        }
        if (beforeHardware)
            QVERIFY(!log.contains("setCurSampleRate 200ms到期"));
        QVERIFY(rig.m->isRateSwitchBusy());
        rig.waitIdle();
        QCOMPARE(rig.formats(), Rig::all(QString("%1/512").arg(result)));
        QCOMPARE(FormatSettings::loadSavedSampleRate(kUid), result);
        QCOMPARE(messages(message), QStringList(switches, "success: Applied successfully!"));
        // One busy stretch from the first switch to the last.
        QCOMPARE(busyValues(busy), (QList<bool>{true, false}));
    }

    // The switch's writes take effect late (as on a busy machine, where the
    // notification thread lags), and another program overtakes some of them
    // before they do: an overtaken write is never announced, so its device's
    // next announcement is a request, even one for the switch's own rate.
    // Every device ends at the rate asked last. (A device asked for the
    // switch's rate while the switch's write to it has not yet taken effect
    // makes one change and one announcement for both: it counts as the
    // switch's own.)
    void switchWriteOvertaken_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("switches");
        // "<device> <rate>": asked from outside; "idle": its change and
        // announcement done.
        QTest::newRow("overtaken, then the switch's rate asked on that device")
            << QStringList{"ToneBenchStream_UID 44100", "idle", "ToneBenchStream_UID 96000"} << 1;
        // Stream stays at 44100 until one more switch moves it.
        QTest::newRow("overtaken, another device asked, then the switch's rate")
            << QStringList{"ToneBenchChat_UID 88200", "idle", "ToneBenchStream_UID 44100", "idle",
                           "ToneBenchChat_UID 96000"}
            << 2;
    }
    void switchWriteOvertaken()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, switches);
        MixerWorld w;
        AudioChannelManage::Timings timings = MixerWorld::fastTimings();
        timings.switchMutedMs = 2000;
        Rig rig(w, 48000, 512, timings);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        LogCapture log;
        w.hal.setRateApplyDelay(std::chrono::milliseconds(500));
        rig.m->setCurSampleRate(96000);
        // Written, none of it in effect yet.
        QTRY_VERIFY(log.contains("setCurSampleRate 96000 -> 硬件 err=0"));
        for (const QString& step : steps) {
            if (step == "idle") {
                w.hal.waitNotificationsIdle();
                QCoreApplication::processEvents();
                continue;
            }
            const QStringList parts = step.split(' ');
            const ahal::ObjectId device = w.deviceFor(qPrintable(parts[0]));
            QCOMPARE(w.hal.setRateFromOutside(device, parts[1].toDouble()), ahal::kNoError);
        }
        w.hal.waitNotificationsIdle();
        QVERIFY(rig.m->isRateSwitchBusy());
        rig.waitIdle();
        QCOMPARE(rig.formats(), Rig::all("96000/512"));
        QCOMPARE(w.mixer->sampleRate(), 96000.0);
        QCOMPARE(messages(message), QStringList(switches, "success: Applied successfully!"));
    }

    // Outside changes on the interface and the virtual devices every 20 ms
    // for a second, against switches ten times faster than the program's:
    // every device ends at the rate asked last, nothing is busy any more, and
    // each switch that ran to its end was told once. (Each change is to a
    // rate its device does not run: asking a device for the rate it has
    // changes nothing and is announced to nobody. Each change meets no write
    // of the program still to take effect, and takes effect before the
    // program runs on: requests to one device overtake each other unseen,
    // see switchWriteOvertaken for what can be told apart.)
    void storm()
    {
        MixerWorld w;
        Rig rig(w);
        QSignalSpy busy(rig.m, &AudioChannelManage::rateSwitchBusyChanged);
        QSignalSpy message(rig.m, &AudioChannelManage::sendMessage);
        connect(rig.m, &AudioChannelManage::curSampleRateUpdated, rig.m,
                [&rig](float rate) { rig.m->setCurSampleRate(double(rate)); });
        LogCapture log;
        const QList<double> rates{96000, 44100, 88200, 48000, 176400, 44100, 96000};
        const QStringList targets{"ToneBenchStream_UID", "ToneBenchChat_UID", "kt40-live-r2", "ToneBenchCustom_UID",
                                  "ToneBenchMulti_UID"};
        double last = 0;
        for (int i = 0, k = 0; i < 50; ++i) {
            const QString target = targets[(i * 3) % targets.size()];
            const ahal::ObjectId device = target.endsWith("_UID") ? w.deviceFor(qPrintable(target)) : rig.iface;
            w.hal.waitNotificationsIdle();
            do
                last = rates[k++ % rates.size()];
            while (rig.rateOf(device) == last);
            QVERIFY(w.world->setRate(target, last));
            w.hal.waitNotificationsIdle();
            QTest::qWait(20);
        }
        rig.waitIdle();
        // Nothing starts again afterwards.
        QTest::qWait(300);
        QVERIFY(!rig.m->isRateSwitchBusy());
        QCOMPARE(rig.formats(), Rig::all(QString("%1/512").arg(last)));
        QCOMPARE(w.mixer->sampleRate(), last);
        QCOMPARE(busyValues(busy).last(), false);
        const qsizetype finished = log.lines().filter("setCurSampleRate 输出已恢复").size();
        QVERIFY(finished >= 2);
        QCOMPARE(messages(message), QStringList(finished, "success: Applied successfully!"));
    }
};

TB_TEST_GUILESS_MAIN(TestRateSwitch)
#include "tst_rateswitch.moc"
