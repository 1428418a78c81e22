// Finding the interface and following it as it comes and goes: the PC-port
// gate, re-enumeration (also after a firmware recovery), a second interface,
// the virtual driver, the saved configuration across all of these, and the
// latency refresh.

#include "LogCapture.h"
#include "MixerWorld.h"
#include "TestMain.h"

#include "ControlClient.h"
#include "ControlServer.h"
#include "ForwardingHal.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const char* const kDriverUids[] = {"ToneBenchStream_UID", "ToneBenchChat_UID", "ToneBenchCustom_UID",
                                   "ToneBenchMulti_UID", "ToneBenchMulti_2_UID"};

QString kPcGateLine = QStringLiteral("[AudioChannelManage] 检测到 Kelvo 音频设备但无 PC 口 HID(仅 OTG/DFU 接入),不视为已连接: ");

} // namespace

class TestMixerDetect : public QObject
{
    Q_OBJECT

private slots:
    // The first configuration waits for the event loop, then publishes
    // everything in order.
    void firstConfigurationIsDeferredAndComplete()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        LogCapture log;
        AudioChannelManage::Services services;
        services.hal = &w.hal;
        services.mixer = w.mixer.get();
        services.config = &w.config;
        services.timings = MixerWorld::fastTimings();
        w.manager = std::make_unique<AudioChannelManage>(services);
        AudioChannelManage& m = *w.manager;
        QCOMPARE(m.currentDevice(), QString());

        QStringList order;
        connect(&m, &AudioChannelManage::currentDeviceChanged, this, [&] { order << "current"; });
        connect(&m, &AudioChannelManage::ConnectDeviceChanged, this, [&](QString d) { order << "connect " + d; });
        connect(&m, &AudioChannelManage::fxChannelsUpdated, this, [&] { order << "fx"; });
        connect(&m, &AudioChannelManage::hardwareChannelsUpdated, this, [&] { order << "hardware"; });
        connect(&m, &AudioChannelManage::outputChannelsUpdated, this, [&] { order << "output"; });
        connect(&m, &AudioChannelManage::virtualChannelsUpdated, this, [&] { order << "virtual"; });
        connect(&m, &AudioChannelManage::delayTimeUpdated, this, [&](float in, float out) {
            if (!order.contains("delay"))
                order << "delay";
            QCOMPARE(in, 11.5f);
            QCOMPARE(out, 11.5f);
        });
        QSignalSpy asio(&m, &AudioChannelManage::AsioInfoUpdated);
        w.settle();

        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        QCOMPARE(order, (QStringList{"current", "connect KT40 Live", "fx", "hardware", "output", "virtual", "delay"}));
        QCOMPARE(channelNames(m.getHardwareChannelList()), (QStringList{"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(channelNames(m.getOutputChannelList()), (QStringList{"Stream Input", "Chat Input"}));
        QCOMPARE(channelNames(m.getVirtualChannelList()), (QStringList{"Playback 1/2", "Playback 3/4", "Playback 5/6"}));
        QCOMPARE(m.getFxChannelList().size(), 5);
        QCOMPARE(asio.count(), 1);
        QCOMPARE(asio.first().first().toMap().value("deviceId").toString(), QString("KelvoAudio:kt40-live-r2"));
        // Every channel is in the configuration now, to be saved with it.
        for (const QString& name : {"In 1", "OTG Input 1/2", "Chat Input", "Playback 5/6", "Fx 3/4"})
            QVERIFY2(w.config.hasChannel(name), qPrintable(name));

        QVERIFY(log.contains("[AudioChannelManage] device changed -> 'KT40 Live'"));
        QVERIFY(log.contains(QString("[AudioChannelManage] ==== stream config for 'KT40 Live' (id=%1) ====").arg(iface)));
        QVERIFY(log.contains("[StreamCfg] INPUT: nBuffers=2 totalChannels=4 [buf0: 2ch] [buf1: 2ch]"));
        QVERIFY(log.contains("[AudioChannelManage] channels: hardware(in)=3 output=2"));
        QVERIFY(log.contains("[AudioChannelManage] latency: input=11.50ms output=11.50ms"));
        QVERIFY(log.contains(QString("[LevelEngine] start() called: dev=%1 inChannels=4 names=3").arg(iface)));
        QVERIFY(log.contains(QString("[AudioChannelManage] 注册设备采样率变更监听 dev=%1 err=0").arg(iface)));
        QVERIFY(log.contains("[AudioChannelManage] 已注册 4 个虚拟驱动采样率变更监听"));
        // The mixer plays on the interface.
        QTRY_VERIFY(w.isRunning(iface));
    }

    // Plug, a second interface, switch, unplug, replug under a new id,
    // re-enumeration, the driver coming and going.
    void hotPlugScript()
    {
        MixerWorld w;
        NotificationGate gate(w.hal);
        AudioChannelManage& m = w.start();
        QCOMPARE(m.currentDevice(), QString());
        QSignalSpy connect(&m, &AudioChannelManage::ConnectDeviceChanged);
        QSignalSpy hardware(&m, &AudioChannelManage::hardwareChannelsUpdated);
        LogCapture log;

        QVERIFY(w.plug("kt40-live-r2"));
        w.settle();
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        QCOMPARE(connect.count(), 1);
        const ahal::ObjectId live = w.world->audioDevice("kt40-live-r2");
        QTRY_VERIFY(w.isRunning(live));

        // A second interface behind the first: nothing changes.
        QVERIFY(w.plug("kt40-lite-r1"));
        w.settle();
        QCOMPARE(connect.count(), 1);
        QCOMPARE(hardware.count(), 1);

        // The first goes: the second takes over at once.
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QCOMPARE(m.currentDevice(), QString("KT40 Lite"));
        QCOMPARE(connect.last().first().toString(), QString("KT40 Lite"));
        QCOMPARE(hardware.count(), 2);
        const ahal::ObjectId lite = w.world->audioDevice("kt40-lite-r1");
        QTRY_VERIFY(w.isRunning(lite));

        // The last goes: no interface; the lists stay, the file is written.
        log.clear();
        QVERIFY(w.world->unplug("kt40-lite-r1"));
        w.settle();
        QCOMPARE(m.currentDevice(), QString());
        QCOMPARE(connect.last().first().toString(), QString());
        QCOMPARE(hardware.count(), 2);
        QCOMPARE(m.getHardwareChannelList().size(), 3);
        QVERIFY(QFile::exists(w.config.configPath("KT40 Lite")));
        QVERIFY(log.contains("[LevelEngine] stop()"));
        QVERIFY(log.contains(QString("[AudioChannelManage] 注销设备采样率变更监听 dev=%1").arg(lite)));

        // Back under a new id.
        QVERIFY(w.plug("kt40-live-r2"));
        w.settle();
        const ahal::ObjectId again = w.world->audioDevice("kt40-live-r2");
        QVERIFY(again != live);
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        QCOMPARE(hardware.count(), 3);
        QTRY_VERIFY(w.isRunning(again));

        // Re-enumerated: same label, new id, full configuration again.
        const int connects = int(connect.count());
        gate.close();
        const ahal::ObjectId renewed = w.hal.reenumerate(again);
        gate.open();
        w.settle();
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        QCOMPARE(connect.count(), connects + 1);
        QCOMPARE(connect.last().first().toString(), QString("KT40 Live"));
        QCOMPARE(hardware.count(), 4);
        QTRY_VERIFY(w.isRunning(renewed));

        // The driver goes and comes back: a device-list change that leaves
        // the interface as it was.
        QVERIFY(w.world->setDriverInstalled(false));
        w.settle();
        QVERIFY(w.world->setDriverInstalled(true));
        w.settle();
        QCOMPARE(connect.count(), connects + 1);
        QCOMPARE(hardware.count(), 4);
    }

    // The audio device alone is not enough: its PC-port HID device must be
    // there too, and its arrival is noticed at the next device-list change.
    void pcPortGate()
    {
        MixerWorld w;
        LogCapture log;
        QVERIFY(w.plug("kt40-live-r2", false));
        AudioChannelManage& m = w.start();
        QCOMPARE(m.currentDevice(), QString());
        QVERIFY(log.contains(kPcGateLine + "KT40 Live"));
        QVERIFY(m.getHardwareChannelList().isEmpty());

        QVERIFY(w.world->setHidPort("kt40-live-r2", simworld::HidSide::Port::Pc, true, true));  // update mode
        QVERIFY(w.world->setDriverInstalled(false));
        w.settle();
        QCOMPARE(m.currentDevice(), QString());

        QVERIFY(w.world->setHidPort("kt40-live-r2", simworld::HidSide::Port::Pc, true, false));
        w.settle();
        QCOMPARE(m.currentDevice(), QString());  // the HID arrival alone changes nothing
        QVERIFY(w.world->setDriverInstalled(true));
        w.settle();
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));

        // The PC port goes; after an unplug and a replug without it the
        // interface is not connected, and the reason is logged.
        QVERIFY(w.world->setHidPort("kt40-live-r2", simworld::HidSide::Port::Pc, false));
        w.settle();
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QCOMPARE(m.currentDevice(), QString());
        log.clear();
        QVERIFY(w.plug("kt40-live-r2", false));
        w.settle();
        QCOMPARE(m.currentDevice(), QString());
        QVERIFY(log.contains(kPcGateLine + "KT40 Live"));
    }

    // An interface whose PC side is in firmware-update mode is not
    // connected. Once that side has taken its firmware (told over the
    // control socket, as the flashing tool does, so from the socket's own
    // thread) the interface starts again as after a plug and is configured
    // under its new id, also when it had gone into update mode while
    // connected.
    void flashedInterfaceIsFoundAgain_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("updatePid");
        QTest::addColumn<bool>("pluggedInUpdateMode");
        QTest::newRow("Live R2 plugged in update mode") << "kt40-live-r2" << "KT40 Live" << "00ff" << true;
        QTest::newRow("Lite R1 plugged in update mode") << "kt40-lite-r1" << "KT40 Lite" << "0010" << true;
        QTest::newRow("Live R2 gone into update mode") << "kt40-live-r2" << "KT40 Live" << "00ff" << false;
    }
    void flashedInterfaceIsFoundAgain()
    {
        QFETCH(QString, model);
        QFETCH(QString, label);
        QFETCH(QString, updatePid);
        QFETCH(bool, pluggedInUpdateMode);
        MixerWorld w;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        simworld::ControlServer control(*w.world);
        QString error;
        QVERIFY2(control.start(dir.filePath("sim.sock"), &error), qPrintable(error));
        AudioChannelManage& m = w.start();
        QSignalSpy connect(&m, &AudioChannelManage::ConnectDeviceChanged);
        LogCapture log;

        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey(model);
        setup.updateMode = pluggedInUpdateMode;
        QVERIFY(w.world->plug(setup));
        w.settle();
        if (!pluggedInUpdateMode) {
            QCOMPARE(m.currentDevice(), label);
            QVERIFY(w.world->setHidPort(model, simworld::HidSide::Port::Pc, true, true));
            w.settle();
        }
        const ahal::ObjectId inUpdateMode = w.world->audioDevice(model);
        if (pluggedInUpdateMode) {
            QCOMPARE(m.currentDevice(), QString());
            QVERIFY(log.contains(kPcGateLine + label));
        }
        const int connects = int(connect.count());

        const auto reply = simworld::ControlClient::send(control.socketPath(), {"firmware", updatePid, "1.3.0"});
        QVERIFY2(reply.ok, qPrintable(reply.output));
        w.settle();
        QTRY_COMPARE(m.currentDevice(), label);
        // Configured again: a connected interface may be seen going and
        // coming back, or, when both changes are read at once, as
        // re-enumerated.
        QVERIFY(connect.count() > connects);
        QCOMPARE(connect.last().first().toString(), label);
        const ahal::ObjectId iface = w.world->audioDevice(model);
        QVERIFY(iface != inUpdateMode);
        QCOMPARE(channelNames(m.getHardwareChannelList()), (QStringList{"In 1", "In 2", "OTG Input 1/2"}));
        QTRY_VERIFY(w.mixerPlays(iface));
    }

    void modelsAndChannelSets_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("audioName");
        QTest::addColumn<QString>("label");
        QTest::newRow("Lite R1") << "kt40-lite-r1" << "" << "KT40 Lite";
        QTest::newRow("Lite R2") << "kt40-lite-r2" << "" << "KT40 Lite";
        QTest::newRow("Live R1") << "kt40-live-r1" << "" << "KT40 Live";
        QTest::newRow("Live R2") << "kt40-live-r2" << "" << "KT40 Live";
        QTest::newRow("R2 name") << "kt40-live-r2" << "R2 Studio" << "R2";
        QTest::newRow("R1 name") << "kt40-lite-r1" << "r1 mobile" << "R1";
    }
    void modelsAndChannelSets()
    {
        QFETCH(QString, model);
        QFETCH(QString, audioName);
        QFETCH(QString, label);
        MixerWorld w;
        QVERIFY(w.plug(model, true, audioName));
        AudioChannelManage& m = w.start();
        QCOMPARE(m.currentDevice(), label);
        QCOMPARE(channelNames(m.getHardwareChannelList()), (QStringList{"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(channelNames(m.getOutputChannelList()), (QStringList{"Stream Input", "Chat Input"}));
        QCOMPARE(channelNames(m.getVirtualChannelList()),
                 (QStringList{"Playback 1/2", "Playback 3/4", "Playback 5/6"}));
        QCOMPARE(channelNames(m.getFxChannelList()), (QStringList{"Fx 1/2", "Fx 3", "Fx 4", "Fx 3/4", "Fx 5/6"}));
    }

    // Input gains, links and aliases are kept in memory until the next save;
    // a reload of the device file must not throw them away.
    void unsavedSettingsSurviveAReload_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("re-enumeration") << "reenumerate";
        QTest::newRow("switch to a second interface and back") << "switch";
        QTest::newRow("leaving the DAW mode") << "reparse";
    }
    void unsavedSettingsSurviveAReload()
    {
        QFETCH(QString, event);
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        NotificationGate gate(w.hal);
        AudioChannelManage& m = w.start();
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        if (event == "switch")
            QVERIFY(w.plug("kt40-lite-r2"));
        w.settle();

        AudioChannelInfo in1 = w.config.channel("In 1");
        in1.streamGain = 37;
        in1.isLink = true;
        in1.leftAliasName = "Vocal";
        w.config.setChannel("In 1", in1);

        if (event == "reenumerate") {
            // Removal and arrival reach the object as one change: same
            // label, new id, and no pass through "no interface" (which saves).
            gate.close();
            w.hal.reenumerate(w.world->audioDevice("kt40-live-r2"));
            gate.open();
            w.settle();
        } else if (event == "switch") {
            QVERIFY(w.world->unplug("kt40-live-r2"));
            w.settle();
            QCOMPARE(m.currentDevice(), QString("KT40 Lite"));
            QCOMPARE(w.config.channel("In 1").streamGain, 100);  // the Lite's own
            QVERIFY(w.world->unplug("kt40-lite-r2"));
            QVERIFY(w.plug("kt40-live-r2"));
            w.settle();
        } else {
            m.clearRouteForDawMode();
            m.reparseCachedDevicesJson();
        }
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        const AudioChannelInfo after = w.config.channel("In 1");
        QCOMPARE(after.streamGain, 37);
        QVERIFY(after.isLink);
        QCOMPARE(after.leftAliasName, QString("Vocal"));
    }

    // The virtual driver's devices run at the interface's rate and size;
    // without the driver the configuration goes on.
    void driverFollowsTheInterface_data()
    {
        QTest::addColumn<bool>("driver");
        QTest::newRow("driver installed") << true;
        QTest::newRow("driver absent") << false;
    }
    void driverFollowsTheInterface()
    {
        QFETCH(bool, driver);
        MixerWorld w(driver);
        simworld::InterfaceSetup setup;
        setup.model = *simworld::InterfaceModel::fromKey("kt40-live-r2");
        setup.sampleRate = 96000;
        setup.bufferSize = 256;
        QVERIFY(w.world->plug(setup));
        LogCapture log;
        AudioChannelManage& m = w.start();
        QCOMPARE(m.currentDevice(), QString("KT40 Live"));
        QCOMPARE(m.asioInfoMap().value("currentSampleRate").toDouble(), 96000.0);
        QCOMPARE(m.asioInfoMap().value("preferredSize").toInt(), 256);
        if (!driver) {
            QTest::qWait(20);
            QVERIFY(!log.contains("sync virtual"));
            return;
        }
        QTRY_VERIFY(log.contains("[AudioChannelManage] sync virtual ToneBenchMulti_UID buffer=256 err=0"));
        QVERIFY(log.contains("[AudioChannelManage] sync virtual ToneBenchStream_UID rate=96000 err=0"));
        w.hal.waitNotificationsIdle();
        for (const char* uid : kDriverUids) {
            double rate = 0;
            uint32_t frames = 0;
            QCOMPARE(w.hal.nominalSampleRate(w.deviceFor(uid), rate), ahal::kNoError);
            w.hal.bufferFrameSize(w.deviceFor(uid), ahal::Scope::Global, frames);
            QVERIFY2(rate == 96000, uid);
            if (QByteArray(uid) != "ToneBenchMulti_2_UID")  // the mixer's own device, not synchronised
                QVERIFY2(frames == 256, uid);
        }
    }

    // The latency reaches the window with each configuration; the refresh
    // sends it again only when it changed, and stops with the interface gone.
    void latencyRefreshFollowsThePresence()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        AudioChannelManage& m = w.start();
        QSignalSpy delay(&m, &AudioChannelManage::delayTimeUpdated);
        QTest::qWait(5 * m.timings().latencyRefreshMs);
        QCOMPARE(delay.count(), 0);
        // Another program halves the buffer: (24 + 16 + 256) / 48 ms.
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QCOMPARE(w.hal.setBufferFrameSizeFromOutside(iface, 256), ahal::kNoError);
        QTRY_COMPARE(delay.count(), 1);
        QCOMPARE(delay.last().at(0).toFloat(), 296.0f / 48.0f);
        QTest::qWait(5 * m.timings().latencyRefreshMs);
        QCOMPARE(delay.count(), 1);
        QVERIFY(w.world->unplug("kt40-live-r2"));
        w.settle();
        QTest::qWait(30);
        const int stopped = int(delay.count());
        QTest::qWait(5 * m.timings().latencyRefreshMs);
        QCOMPARE(int(delay.count()), stopped);
    }

    // A listener call that reaches the object after it is gone (the audio
    // layer called it, the object was destroyed meanwhile) is dropped.
    void lateListenerCallsAreDropped()
    {
        MixerWorld w;
        QVERIFY(w.plug("kt40-live-r2"));
        ForwardingHal hal(w.hal);
        AudioChannelManage::Services services;
        services.hal = &hal;
        services.mixer = w.mixer.get();
        services.config = &w.config;
        services.timings = MixerWorld::fastTimings();
        auto manager = std::make_unique<AudioChannelManage>(services);
        w.settle();
        QCOMPARE(manager->currentDevice(), QString("KT40 Live"));
        const auto registrations = hal.registrations();
        QVERIFY(registrations.size() >= 6);  // device list, four driver devices, the interface's rate

        manager.reset();
        for (const auto& r : registrations)
            QCOMPARE(r.proc(r.object, 1, &r.address, r.clientData), ahal::kNoError);
        QCoreApplication::processEvents();

        // From the notification thread too, while objects come and go.
        for (int round = 0; round < 5; ++round) {
            auto again = std::make_unique<AudioChannelManage>(services);
            QVERIFY(w.world->setDriverInstalled(round % 2 == 1));
            again.reset();
            QCoreApplication::processEvents();
        }
        w.hal.waitNotificationsIdle();
        QCoreApplication::processEvents();
    }
};

TB_TEST_GUILESS_MAIN(TestMixerDetect)
#include "tst_mixerdetect.moc"
