// The connected interface as the mixer control finds it, plugged, unplugged
// and plugged again, reaches the embedded widgets: name and model in the
// panel, the registers an R1 or R2 interface is set up with (none for the
// KT40 series, none in mobile mode), the firmware query, and what goes when
// the interface goes; and an interface that a firmware recovery brings
// back. The firmware dialog holds the HID connection, as in the program.

#include "LogCapture.h"
#include "MakerServer.h"
#include "MixerWorld.h"
#include "ShownOnce.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include "ControlServer.h"
#include "flashkit/FirmwareUpgradeWidget.h"
#include "outside/panelkit.h"
#include "portwire/DeviceFrame.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

using Portwire::DeviceFrame;

namespace {

QList<int> registerWrites()
{
    QList<int> addresses;
    for (const tbhid::SimWriteRecord& record : tbhid::SimHid::instance().writeLog()) {
        const auto frame = DeviceFrame::parseRequest(
            QByteArray(reinterpret_cast<const char*>(record.bytes.data()), int(record.bytes.size())));
        if (frame && frame->command == DeviceFrame::RandomWrite) {
            for (const Portwire::RegisterWord& w : frame->words) {
                if (w.value == 0)
                    addresses.append(w.address);
            }
        }
    }
    return addresses;
}

WidgetContainer::Timings fastTimings()
{
    WidgetContainer::Timings t;
    t.firmwareRetryMs = 40;
    t.firmwareQueryTimeoutMs = 60000;
    t.firmwareServerAbortMs = 1500;
    return t;
}

} // namespace

class TestDeviceChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.startInThread());
        qputenv("TONEBENCH_FIRMWARE_SERVER_URL", m_server.httpBase().toString().toUtf8());
        m_window.resize(1250, 736);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void plugUnplugAndBack_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("audioName");
        QTest::addColumn<int>("audioMode");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("deviceModel");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<bool>("queried");
        QTest::newRow("KT40 Live") << "kt40-live-r2" << "" << 0 << "KT40 Live" << 1 << false << false;
        QTest::newRow("KT40 Lite") << "kt40-lite-r1" << "" << 0 << "KT40 Lite" << 1 << false << false;
        QTest::newRow("R2") << "kt40-live-r2" << "R2 Studio" << 0 << "R2" << 1 << true << true;
        QTest::newRow("R1") << "kt40-live-r1" << "R1 Studio" << 0 << "R1" << 0 << true << true;
        QTest::newRow("R2 in mobile mode") << "kt40-live-r2" << "R2 Studio" << 3 << "R2" << 1 << false << true;
    }

    void plugUnplugAndBack()
    {
        QFETCH(QString, model);
        QFETCH(QString, audioName);
        QFETCH(int, audioMode);
        QFETCH(QString, label);
        QFETCH(int, deviceModel);
        QFETCH(bool, writes);
        QFETCH(bool, queried);
        ConfigManager::instance()->setAudioMode(audioMode);
        MixerWorld w;
        WidgetContainer container(fastTimings(), nullptr);
        container.setRootObj(&m_window);
        container.initSettingWidget();
        container.initSoundPadWidget();
        container.initUpgradeWidget();
        const auto dropWidgets = qScopeGuard([&] {
            QPointer<QWidget> widgets[] = {container.soundPadWidget(), container.settingWidget(),
                                           container.upgradeWidget()};
            container.shutdown();
            for (QPointer<QWidget>& widget : widgets)
                delete widget.data();
        });
        container.setSoundPadVisible(true, false);
        LogCapture log;
        QSignalSpy versions(&container, &WidgetContainer::firmwareVersionChanged);
        QSignalSpy requests(&container, &WidgetContainer::requestAsioInfoUpdated);

        QVERIFY(w.plug(model, true, audioName));
        AudioChannelManage& manager = w.start();
        connect(&manager, &AudioChannelManage::ConnectDeviceChanged, &container,
                &WidgetContainer::onConnectDeviceChanged);
        connect(&manager, &AudioChannelManage::AsioInfoUpdated, &container, &WidgetContainer::onAsionInfoUpdated);
        manager.onRequestAsioInfoUpdated();
        // The change reached the manager already; it is handed on as the
        // program's connection would have.
        QTRY_COMPARE(manager.currentDevice(), label);
        const int startsBefore = log.count("[WidgetContainer] initFirmwareVersionQuery called at");
        const int shownBefore = versions.size();
        container.onConnectDeviceChanged(manager.currentDevice());

        QCOMPARE(container.deviceName(), label);
        QCOMPARE(container.deviceModel(), deviceModel);
        auto* panel = container.settingWidget();
        QCOMPARE(panel->findChild<QLabel*>("deviceNameLabel")->text(), label);
        QCOMPARE(panel->findChild<QLabel*>("deviceModelLabel")->text(), deviceModel == 0 ? "R1" : "R2");
        // A new interface: the version shown is cleared until it is known.
        QCOMPARE(versions.at(shownBefore), (QList<QVariant>{QString(), false}));
        // The panel shows what the interface answers over HID (to the
        // firmware dialog's reads, or to the container's own query).
        QTRY_COMPARE_WITH_TIMEOUT(panel->findChild<QLabel*>("pcFirmwareLabel")->text(), QString("1.2.3"), 20000);
        if (queried)
            QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.2.3"), 20000);
        if (writes) {
            QTRY_COMPARE_WITH_TIMEOUT(registerWrites(), (QList<int>{0x2030, 0x20D7, 0x20D8}), 10000);
        } else {
            QTest::qWait(300);
            QCOMPARE(registerWrites(), QList<int>());
        }
        QCOMPARE(log.count("[WidgetContainer] initFirmwareVersionQuery called at") > startsBefore, queried);
        if (!queried)
            QVERIFY(log.contains("[HID] TB 系列设备检测到,跳过 HID 初始化"));

        // The interface goes: the panel closes, the pad stays, the query stops.
        container.setSettingVisible(true);
        QVERIFY(panel->isVisible());
        QVERIFY(w.world->unplug(model));
        w.settle();
        QTRY_COMPARE(container.deviceName(), QString());
        QVERIFY(!panel->isVisible());
        QVERIFY(container.soundPadWidget()->isVisible());
        QCOMPARE(container.currentFirmwareVersion(), QString());
        QCOMPARE(versions.last(), (QList<QVariant>{QString(), false}));
        QVERIFY(!container.findChild<QTimer*>("firmwareRetryTimer")->isActive());
        QVERIFY(!container.findChild<QTimer*>("firmwareQueryTimeout")->isActive());

        // Back again: set up again as a new connection.
        tbhid::SimHid::instance().clearWriteLog();
        QVERIFY(w.plug(model, true, audioName));
        w.settle();
        QTRY_COMPARE(container.deviceName(), label);
        if (queried)
            QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.2.3"), 20000);
        if (writes)
            QTRY_COMPARE_WITH_TIMEOUT(registerWrites(), (QList<int>{0x2030, 0x20D7, 0x20D8}), 10000);
        else
            QCOMPARE(registerWrites(), QList<int>());
        ConfigManager::instance()->setAudioMode(0);
    }

    // An interface plugged in firmware-update mode into the running program
    // has no PC port in normal mode, so the mixer has no interface. The
    // recovery in the firmware dialog flashes it with the flashing tool
    // beside the program, which tells the simulated interface; flashed, the
    // interface starts again as after a plug, and the mixer control finds it
    // through its device list, as the program's main window does.
    void recoveryBringsTheInterfaceBack()
    {
#ifdef __SANITIZE_THREAD__
        // Qt starts the tool through a vfork-like clone, after which
        // ThreadSanitizer stops the process at its next new thread.
        QSKIP("starts the flashing tool as a child process");
#endif
        MixerWorld w;
        // The flashing tool reaches the world through its control socket.
        simworld::ControlServer control(*w.world);
        QString error;
        QVERIFY2(control.start(simworld::ControlServer::defaultSocketPath(), &error), qPrintable(error));
        WidgetContainer container(fastTimings(), nullptr);
        container.setRootObj(&m_window);
        container.initSettingWidget();
        container.initUpgradeWidget();
        QWidget* dialog = container.upgradeWidget();
        const auto dropWidgets = qScopeGuard([&] {
            QPointer<QWidget> widgets[] = {container.settingWidget(), container.upgradeWidget()};
            container.shutdown();
            for (QPointer<QWidget>& widget : widgets)
                delete widget.data();
        });
        LogCapture log;
        AudioChannelManage& manager = w.start();
        connect(&manager, &AudioChannelManage::ConnectDeviceChanged, &container,
                &WidgetContainer::onConnectDeviceChanged);
        QCOMPARE(manager.currentDevice(), QString());

        simworld::InterfaceSetup setup;  // a KT40 Live R2
        setup.updateMode = true;
        setup.pcVersion = QStringLiteral("0.0.0");
        setup.otgVersion = QStringLiteral("0.0.0");
        QVERIFY(w.world->plug(setup));
        const ahal::ObjectId inUpdateMode = w.world->audioDevice("kt40-live-r2");
        w.settle();
        QTRY_VERIFY(log.contains("[AudioChannelManage] 检测到 Kelvo 音频设备但无 PC 口 HID(仅 OTG/DFU 接入),不视为已连接: KT40 Live"));
        QCOMPARE(manager.currentDevice(), QString());
        QCOMPARE(container.deviceName(), QString());

        auto* complete = dialog->findChild<QLabel*>(QStringLiteral("completeLb"));
        QVERIFY(complete);
        ShownOnce completeShown(complete);
        QTRY_VERIFY_WITH_TIMEOUT(completeShown.seen(), 60000);
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("failTextLb"))->isVisibleTo(dialog));
        QCOMPARE(log.count("startUpgradeWithExternalTool pid="), 2);

        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString("KT40 Live"));
        const ahal::ObjectId iface = w.world->audioDevice("kt40-live-r2");
        QVERIFY(iface != 0);
        QVERIFY(iface != inUpdateMode);
        QCOMPARE(channelNames(manager.getHardwareChannelList()), (QStringList{"In 1", "In 2", "OTG Input 1/2"}));
        QTRY_VERIFY(w.mixerPlays(iface));
        QCOMPARE(container.deviceName(), QString("KT40 Live"));
        QVERIFY(log.contains("[AudioChannelManage] device changed -> 'KT40 Live'"));
    }

private:
    MakerServer m_server;
    QWindow m_window;
};

TB_TEST_MAIN(TestDeviceChange)
#include "tst_devicechange.moc"
