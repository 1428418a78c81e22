// The control object's own operations: the language rule, shutdown, audio
// processing on and off, stereo bind, the effects-return and sound-pad
// state, the device information map over configurations, the saved format
// after a configuration, and the slots that must stay silent.

#include "LogCapture.h"
#include "MixerWorld.h"
#include "TestMain.h"

#include "AppCatalog.h"
#include "SimAppCatalog.h"
#include "channels/ChannelSets.h"
#include "device/FormatSettings.h"

#include <QMetaMethod>
#include <QSignalSpy>

namespace {

// Counts every signal of an object.
class SignalCounter
{
public:
    // Walks the methods from methodOffset() on, which are those the object's own class declares,
    // so inherited signals such as destroyed() are not counted. Emissions before the construction
    // are not counted either, so tests create the counter once the setup is done.
    explicit SignalCounter(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace_back(std::make_unique<QSignalSpy>(object, method));
        }
    }
    int total() const
    {
        int n = 0;
        for (const auto& spy : m_spies)
            n += int(spy->count());
        return n;
    }

private:
    // Held through pointers because a QSignalSpy can be neither copied nor moved, which a growing
    // vector would need.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// Index of the first line at or after `from` that contains the text, or -1. The line at `from`
// itself is included, so a search for a later event can start at the line of the earlier one, as
// long as the two texts differ.
int indexOf(const QStringList& lines, const QString& part, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(part))
            return i;
    return -1;
}

} // namespace

class TestAudioChannelManage : public QObject
{
    Q_OBJECT

private slots:
    void languageRule_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QStringList>("locale");
        QTest::addColumn<QString>("language");
        // The first preferred language wins over the second one and over the locale, and only the
        // part before the dash is kept: en-GB, fr and de-DE give "en".
        QTest::newRow("en-GB") << QStringList{"en-GB", "fr"} << QStringList{"de-DE"} << "en";
        QTest::newRow("zh-Hans-CN") << QStringList{"zh-Hans-CN"} << QStringList() << "zh";
        QTest::newRow("pt-BR") << QStringList{"pt-BR"} << QStringList() << "pt";
        QTest::newRow("upper case") << QStringList{"EN"} << QStringList() << "en";
        // A dash in the first place has nothing before it, so the text is not cut there, only
        // lower-cased.
        QTest::newRow("dash first") << QStringList{"-Abc"} << QStringList() << "-abc";
        // The locale counts only when the preference list is empty; with both lists empty the next
        // row expects "en".
        QTest::newRow("locale when no preference") << QStringList() << QStringList{"es-419"} << "es";
        QTest::newRow("nothing known") << QStringList() << QStringList() << "en";
    }
    void languageRule()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QStringList, locale);
        QFETCH(QString, language);
        QCOMPARE(AudioChannelManage::languagePart(preferred, locale), language);
    }

    // Read once per process: a later change of the preference is not seen.
    void systemLanguageIsReadOnce()
    {
        // Qt Test runs the slots in the order of their declaration, and this one stands before the
        // tests that create a control object, any of which could otherwise have been the process's
        // first reader of the language. The catalog goes in before the world is built for the same
        // reason.
        auto catalog = std::make_unique<appcat::SimAppCatalog>();
        // install() takes over the ownership, so this plain pointer is kept to change the
        // preference later.
        appcat::SimAppCatalog* languages = catalog.get();
        languages->setPreferredLanguages({"es-ES"});
        appcat::AppCatalog::install(std::move(catalog));
        MixerWorld w;
        AudioChannelManage& m = w.start();
        QCOMPARE(m.systemLanguage(), QString("es"));
        languages->setPreferredLanguages({"fr-FR"});
        // Read through the property this time, so the meta-object route is seen to give the kept
        // value as well.
        QCOMPARE(m.property("systemLanguage").toString(), QString("es"));
    }

    void firstConfigurationWaitsForTheEventLoop()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        // Built by hand rather than with start(), which runs the event loop before it returns and
        // would hide the state between the construction and the first configuration.
        AudioChannelManage::Services services;
        services.hal = &w.hal;
        services.mixer = w.mixer.get();
        services.config = &w.config;
        // Declared after the world, so it is destroyed before the audio layer, mixer and
        // configuration it points to.
        AudioChannelManage m(services);
        QCOMPARE(m.currentDevice(), QString());
        // No event has been processed yet, so the spy sees the first configuration's signal;
        // exactly one is expected.
        QSignalSpy current(&m, &AudioChannelManage::currentDeviceChanged);
        QTRY_COMPARE(m.currentDevice(), QString("KT40 Live"));
        QCOMPARE(current.count(), 1);
    }

    void shutdownClosesTheMonitorFirst()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        LogCapture log;
        QSignalSpy otg(&m, &AudioChannelManage::closeOtgMonitor);
        // Writes the emission into the same log as the level engine's messages, so the order of
        // the two can be read from line positions. Sender and receiver live in one thread, so the
        // lambda runs during the emission, not later from the event loop.
        connect(&m, &AudioChannelManage::closeOtgMonitor, this, [] { qInfo("closeOtgMonitor emitted"); });
        m.shutdown();
        QCOMPARE(otg.count(), 1);
        QCOMPARE(otg.first().first().toBool(), true);
        const QStringList lines = log.lines();
        const int closed = indexOf(lines, "closeOtgMonitor emitted");
        QVERIFY(closed >= 0);
        // The search starts at the emission's line, so a stop logged only before it yields -1 and
        // fails.
        QVERIFY(indexOf(lines, "[LevelEngine] stop()", closed) > closed);
        // A second shutdown is allowed: it emits the close signal again, and the current device
        // keeps its name.
        m.shutdown();
        QCOMPARE(otg.count(), 2);
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
    }

    void audioProcessingOffAndOn()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        // Binding first makes the restart below show that the bound channels are used: the engine
        // is expected to get 2 names, In 1/2 and OTG Input 1/2, where the unbound interface has 3.
        // The input channel count stays 4 in either case.
        m.setStereoBindStatus(true);
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(w.isRunning(iface));
        QSignalSpy otg(&m, &AudioChannelManage::closeOtgMonitor);
        LogCapture log;

        m.setAudioProcessingEnabled(false);
        QTRY_VERIFY(!w.isRunning(iface));
        QCOMPARE(otg.count(), 1);
        QVERIFY(log.contains("[AudioChannelManage] 所有音频处理已停止"));

        // Emptied so that the start lines checked below can only come from switching the
        // processing on again.
        log.clear();
        m.setAudioProcessingEnabled(true);
        QTRY_VERIFY(w.isRunning(iface));
        QVERIFY(log.contains(QString("[LevelEngine] start() called: dev=%1 inChannels=4 names=2").arg(iface)));
        QVERIFY(log.contains(QString("[LevelEngine] started: dev=%1 inCh=4").arg(iface)));
        QVERIFY(log.contains(QString("[AudioChannelManage] 电平引擎已重启, dev=%1 inCh=4").arg(iface)));
        // Still one: switching off closed the monitor, and switching on does not emit the signal.
        QCOMPARE(otg.count(), 1);
    }

    // With no interface plugged there is no device to capture from, so switching on must neither
    // start the engine nor report a restart.
    void audioProcessingOnWithoutInterface()
    {
        MixerWorld w;
        AudioChannelManage& m = w.start();
        LogCapture log;
        m.setAudioProcessingEnabled(true);
        QVERIFY(!log.contains("[LevelEngine] start()"));
        QVERIFY(!log.contains("电平引擎已重启"));
    }

    void stereoBind()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        QSignalSpy hardware(&m, &AudioChannelManage::hardwareChannelsUpdated);
        QSignalSpy asio(&m, &AudioChannelManage::AsioInfoUpdated);
        LogCapture log;
        m.setStereoBindStatus(true);
        QCOMPARE(hardware.count(), 1);
        // In 1 and In 2 become one entry while the OTG pair stays as it was, so three hardware
        // channels turn into two.
        QCOMPARE(channelNames(m.getHardwareChannelList()), (QStringList{"In 1/2", "OTG Input 1/2"}));
        // The whole map becomes the device settings, not just the flag.
        const QVariantMap stored = w.config.asioInfoMap();
        QCOMPARE(stored.value("isBind").toBool(), true);
        QCOMPARE(stored.value("deviceId").toString(), QString("KelvoAudio:kt40-live-r2"));
        QVERIFY(log.contains("[AudioChannelManage] setStereoBindStatus 1, hardware channels -> 2"));
        // Must come before the next check: a failed QVERIFY leaves the test, so last() is not
        // called on an empty list there.
        QVERIFY(log.contains("[LevelEngine] start() called: dev="));
        QVERIFY(log.lines().filter("[LevelEngine] start() called").last().endsWith("names=2"));
        // Binding changes the information map without announcing it; the interface learns of the
        // bind through the hardware channel signal.
        QCOMPARE(asio.count(), 0);

        m.setStereoBindStatus(false);
        QCOMPARE(channelNames(m.getHardwareChannelList()), (QStringList{"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(m.asioInfoMap().value("isBind").toBool(), false);

        // Kept with the device: the next configuration binds again.
        m.setStereoBindStatus(true);
        QVERIFY(w.world->unplug("kt40-live-r2"));
        // Lets the control object see the device gone before it returns, so the two changes are
        // not taken as one.
        w.settle();
        QVERIFY(w.plug("kt40-live-r2"));
        // The new configuration runs from the event loop inside settle(), so clearing here drops
        // the older lines and keeps the restore message.
        log.clear();
        w.settle();
        QCOMPARE(channelNames(m.getHardwareChannelList()), (QStringList{"In 1/2", "OTG Input 1/2"}));
        QVERIFY(log.contains("[AudioChannelManage] restore stereo bind from config"));
        QCOMPARE(m.asioInfoMap().value("isBind").toBool(), true);
    }

    // Without an interface the flag is still stored and the channel signal still sent, but the
    // list stays empty and the engine is not started.
    void stereoBindWithoutInterface()
    {
        MixerWorld w;
        AudioChannelManage& m = w.start();
        QSignalSpy hardware(&m, &AudioChannelManage::hardwareChannelsUpdated);
        LogCapture log;
        m.setStereoBindStatus(true);
        QCOMPARE(hardware.count(), 1);
        QVERIFY(m.getHardwareChannelList().isEmpty());
        QCOMPARE(w.config.asioInfoMap().value("isBind").toBool(), true);
        QVERIFY(!log.contains("[LevelEngine] start()"));
    }

    void effectsReturnsAndSoundPad()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        QSignalSpy pad(&m, &AudioChannelManage::soundPadChannelInfoUpdated);
        QSignalSpy fx(&m, &AudioChannelManage::fxChannelsUpdated);
        // An empty list is ignored: neither the sound-pad signal nor the channel signal is sent.
        m.onFxChannelsUpdated({});
        QCOMPARE(pad.count() + fx.count(), 0);

        // Saved values that differ from the defaults, so the map sent below shows where it takes
        // them from: streamGain 30 can only come from the configuration, while chatGain, not
        // touched here, stays at 100.
        AudioChannelInfo saved = w.config.channel("Fx 1/2");
        saved.streamGain = 30;
        saved.allMute = true;
        saved.isLink = true;
        w.config.setChannel("Fx 1/2", saved);
        QList<AudioChannelInfo> list = ChannelSets::effectsReturns().mid(0, 2);
        m.onFxChannelsUpdated(list);
        QCOMPARE(pad.count(), 1);
        const QVariantMap info = pad.first().first().toMap();
        QCOMPARE(info.value("streamGain").toInt(), 30);
        QCOMPARE(info.value("chatGain").toInt(), 100);
        QCOMPARE(info.value("allMute").toBool(), true);
        QCOMPARE(info.value("isLink").toBool(), true);
        QCOMPARE(fx.count(), 1);
        QCOMPARE(channelNames(m.getFxChannelList()), (QStringList{"Fx 1/2", "Fx 3"}));
        QVERIFY(!w.mixer->isDawMode());

        // The all-mute is stored only when it changes.
        QSignalSpy changed(&w.config, &ConfigManager::changed);
        // The configuration already holds allMute as true, so the same value again must not write
        // or signal a change.
        m.onSoundpadAllMuteStatusChanged(true);
        QCOMPARE(changed.count(), 0);
        m.onSoundpadAllMuteStatusChanged(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(w.config.channel("Fx 1/2").allMute, false);
        // Storing the mute leaves the channel's other settings alone: the gain is still the 30
        // saved above.
        QCOMPARE(w.config.channel("Fx 1/2").streamGain, 30);

        // In the DAW and mobile modes the sound-pad channel takes the mixer into DAW mode.
        w.config.setAudioMode(3);
        // The same list left the mixer out of DAW mode above, so it is the audio mode that
        // decides.
        m.onFxChannelsUpdated(list);
        QVERIFY(w.mixer->isDawMode());
    }

    void deviceInformation()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        QSignalSpy asio(&m, &AudioChannelManage::AsioInfoUpdated);
        m.setSafeModeStatus(true);
        // A setter changes the map silently; AsioInfoUpdated is sent on request or, as seen
        // further down, by a configuration.
        QCOMPARE(asio.count(), 0);
        QCOMPARE(m.asioInfoMap().value("isSafeMode").toBool(), true);
        m.onRequestAsioInfoUpdated();
        QCOMPARE(asio.count(), 1);
        const QVariantMap map = asio.first().first().toMap();
        QCOMPARE(map.value("isSafeMode").toBool(), true);
        QCOMPARE(map.value("supportedSampleRatesCount").toLongLong(), 6);
        QCOMPARE(map.value("AliasName1").toString(), QString("In 1"));

        // Kept while no interface is there, and into the next configuration.
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QCOMPARE(m.asioInfoMap().value("isSafeMode").toBool(), true);
        QCOMPARE(m.asioInfoMap().value("deviceId").toString(), QString("KelvoAudio:kt40-live-r2"));
        QVERIFY(w.plug("kt40-live-r2"));
        w.settle();
        // One more than before the unplugging: the new configuration announced the map once, and
        // the removal announced nothing.
        QCOMPARE(asio.count(), 2);
        QCOMPARE(asio.last().first().toMap().value("isSafeMode").toBool(), true);

        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        m.onRequestAsioInfoUpdated();
        // A request without an interface sends an empty map, although asioInfoMap() kept its
        // values after the earlier unplugging.
        QVERIFY(asio.last().first().toMap().isEmpty());
    }

    // Within one run, the buffer size in use survives a re-enumeration
    // (the nearest one when the new rate does not offer it).
    void preferredSizeCarriesOver_data()
    {
        QTest::addColumn<uint>("size");
        QTest::addColumn<int>("savedSize");
        QTest::addColumn<double>("newRate");
        QTest::addColumn<int>("kept");
        // Size 256 is in use and 128 is saved after the start; the re-enumeration must still
        // report 256.
        QTest::newRow("kept over the saved size") << 256u << 128 << 48000.0 << 256;
        // A savedSize of 0 means nothing is saved. Size 8 is in use at 48000, and after the change
        // to 96000 the map is expected to show 16.
        QTest::newRow("nearest at the new rate") << 8u << 0 << 96000.0 << 16;
    }
    void preferredSizeCarriesOver()
    {
        QFETCH(uint, size);
        QFETCH(int, savedSize);
        QFETCH(double, newRate);
        QFETCH(int, kept);
        MixerWorld w;
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey("kt40-live-r2");
        setup.bufferSize = size;
        QVERIFY(w.world->plug(setup));
        // The map as each configuration builds it, before the saved format
        // is put back.
        AudioChannelManage::Timings timings = MixerWorld::fastTimings();
        // A minute is far longer than the test runs, so the saved format cannot be put back
        // meanwhile and change the size being checked.
        timings.restoreFormatDelayMs = 60000;
        AudioChannelManage& m = w.start(timings);
        QCOMPARE(m.asioInfoMap().value("preferredSize").toInt(), int(size));
        // Saved only after the first configuration, so it can affect nothing but the one that
        // follows the re-enumeration.
        if (savedSize)
            FormatSettings::savePreferredSize("KelvoAudio:kt40-live-r2", savedSize);
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        if (newRate != 48000.0)
            QCOMPARE(w.hal.setRateFromOutside(iface, newRate), ahal::kNoError);
        // Lets the notifications of the rate change finish before the log starts and the device is
        // re-enumerated.
        w.hal.waitNotificationsIdle();
        LogCapture log;
        w.hal.reenumerate(iface);
        w.settle();
        QCOMPARE(m.asioInfoMap().value("preferredSize").toInt(), kept);
        QVERIFY(log.contains("(device re-enumerated)"));
    }

    // After a configuration the saved format is put back silently, the size
    // before the rate, and the virtual driver follows.
    void savedFormatIsRestored_data()
    {
        QTest::addColumn<double>("savedRate");
        QTest::addColumn<int>("savedSize");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QString>("driverRate");
        // The log lines expected, in this order: the buffer size is set to 256, input and output
        // are stopped, then the rate is set to 44100. The virtual driver must end at the new rate.
        QTest::newRow("saved rate and size") << 44100.0 << 256
                                             << QStringList{"setCurBufferSize 256 -> 硬件 err=0",
                                                            "setCurSampleRate 已停止输入/输出 rate=44100",
                                                            "setCurSampleRate 44100 -> 硬件 err=0"}
                                             << "rate=44100";
        // 22050 is not among the interface's rates, so no switch is requested and the driver
        // follows the device's 48000.
        QTest::newRow("unsupported saved rate") << 22050.0 << 0 << QStringList() << "rate=48000";
        QTest::newRow("nothing saved") << 0.0 << 0 << QStringList() << "rate=48000";
        // A saved format equal to the one in use needs no switch, so none may show in the log.
        QTest::newRow("same as the device") << 48000.0 << 512 << QStringList() << "rate=48000";
    }
    void savedFormatIsRestored()
    {
        QFETCH(double, savedRate);
        QFETCH(int, savedSize);
        QFETCH(QStringList, switches);
        QFETCH(QString, driverRate);
        MixerWorld w;
        // Saved after the world is built, because its constructor removes stored formats, and
        // before the interface is plugged, so the first configuration finds it. Zero stands for
        // nothing saved.
        if (savedRate > 0)
            FormatSettings::saveSampleRate("KelvoAudio:kt40-live-r2", savedRate);
        if (savedSize > 0)
            FormatSettings::savePreferredSize("KelvoAudio:kt40-live-r2", savedSize);
        QVERIFY(w.plug("kt40-live-r2"));
        LogCapture log;
        AudioChannelManage& m = w.start();
        QSignalSpy message(&m, &AudioChannelManage::sendMessage);
        QTRY_VERIFY(log.contains("[AudioChannelManage] sync virtual ToneBenchMulti_UID buffer="));
        // A switch goes on in the event loop after its request, so the log is read only once none
        // is running. Ten seconds replaces the macro's shorter default wait.
        QTRY_VERIFY_WITH_TIMEOUT(!m.isRateSwitchBusy(), 10000);
        QCOMPARE(message.count(), 0); // put back silently
        const QStringList lines = log.lines();
        int at = 0;
        for (const QString& request : switches) {
            // Each search begins where the previous request was found, so the requests must appear
            // in the listed order, not merely somewhere in the log.
            at = indexOf(lines, "[AudioChannelManage] " + request, at);
            QVERIFY2(at >= 0, qPrintable(request));
        }
        if (switches.isEmpty())
            QVERIFY(!log.contains("setCurSampleRate") && !log.contains("setCurBufferSize"));
        else
            QVERIFY(log.contains("[AudioChannelManage] setCurSampleRate 输出已恢复 rate=44100"));
        QVERIFY(log.contains("[AudioChannelManage] sync virtual ToneBenchChat_UID " + driverRate + " err=0"));
    }

    // Slots kept for their connections change nothing and emit nothing.
    void emptySlotsStaySilent()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        const auto hardware = m.getHardwareChannelList();
        const QVariantMap info = m.asioInfoMap();
        // Created after start(), so the signals of the first configuration are not in the count.
        SignalCounter signalsSeen(&m);
        m.setChannelVstState("In 1", true);
        m.onMessage("success", "text");
        m.onDevicePidChanged(7);
        m.onHardwareChannelsUpdated({});
        m.onVirtualChannelsUpdated({});
        m.onOutputChannelsUpdated({});
        m.onLevelUpdated("In 1", 1, 2);
        m.onAsioInfoUpdated({});
        m.onDelayTimeUpdated(1, 2);
        m.onInitSoundPadChannel();
        m.setSoloChannel(1, false, true);
        QCOMPARE(signalsSeen.total(), 0);
        // Only the names are compared here, while the information map is compared whole.
        QCOMPARE(channelNames(m.getHardwareChannelList()), channelNames(hardware));
        QCOMPARE(m.asioInfoMap(), info);
        // In contrast to the slots above, this one relays its argument: one signal, carrying the
        // same false.
        QSignalSpy mic(&m, &AudioChannelManage::closeMicMonitor);
        m.onCloseMicMonitor(false);
        QCOMPARE(mic.count(), 1);
        QCOMPARE(mic.first().first().toBool(), false);
    }
};

TB_TEST_GUILESS_MAIN(TestAudioChannelManage)
#include "tst_audiochannelmanage.moc"
