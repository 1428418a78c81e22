// The settings panel on the default simulated world: the firmware versions
// the interface answers over HID (libPortwire's send and receive threads)
// reach the panel, and its register writes are taken by the interface.
#include "TestMain.h"
#include "outside/panelkit.h"

#include "SimWorld.h"
#include "hid/SimHid.h"
#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QLabel>
#include <QSignalSpy>

#include <memory>

using Panelkit::MainParameterSettingWidget;
using Portwire::DeviceFrame;
using Portwire::KelvoHIDManager;

// Both tests share one simulated world and one open HID connection, set up in initTestCase and
// taken down in cleanupTestCase.
class TestPanelkitFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The simulated HID is one instance for the process, so it is emptied before the world is
        // applied and again after the world is gone.
        tbhid::SimHid::instance().reset();
        m_world = std::make_unique<simworld::SimWorld>(m_hal, m_apps);
        QVERIFY(m_world->apply(simworld::Scenario::defaultScenario()));
        const auto paths = m_world->hidPaths(QStringLiteral("kt40-live-r2"));
        QVERIFY(!paths.empty() && !paths.front().empty());
        // Kept because registerWritesReachTheInterface looks up the registers of the same device
        // by this path.
        m_pcPath = QString::fromStdString(paths.front());

        // Opened the way the firmware dialog opens it: the panel only listens.
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        // Paired with the release in cleanupTestCase.
        hid->acquire();
        // The spy has to exist before the asynchronous open starts, or the finishing signal could
        // be missed.
        QSignalSpy opened(hid, &KelvoHIDManager::hidConnectFinished);
        const int pid = simworld::InterfaceModel().pcProductId();
        QVERIFY(hid->openHIDHandleAsync(m_pcPath, Portwire::makerVendorId(), pid, 0));
        QVERIFY(opened.wait(10000));
        // The wait only proves that the attempt ended; the first argument tells whether it
        // succeeded.
        QCOMPARE(opened.at(0).at(0).toBool(), true);
        hid->createKelvoSendDataThread();
        hid->createKelvoReceiveDataThread();
    }

    void cleanupTestCase()
    {
        // The manager lets go of the device before the world that provides it is destroyed.
        KelvoHIDManager::instance()->release();
        m_world.reset();
        tbhid::SimHid::instance().reset();
    }

    void versionsReadOverHid()
    {
        Panelkit::setLanguage(Panelkit::English);
        MainParameterSettingWidget panel;
        QSignalSpy pc(&panel, &MainParameterSettingWidget::pcFirmwareVersionChanged);
        QSignalSpy otg(&panel, &MainParameterSettingWidget::otgFirmwareVersionChanged);
        // The reads the host and the firmware dialog queue.
        KelvoHIDManager::instance()->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        // Each read asks for three words, which the panel joins with dots: registers from 11 give
        // the PC version, those from 16 the OTG version.
        KelvoHIDManager::instance()->DC_AddSendData(DeviceFrame::continuousRead(16, 3));
        QTRY_COMPARE_WITH_TIMEOUT(pc.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(otg.count(), 1, 10000);
        QCOMPARE(pc.at(0).at(0).toString(), QStringLiteral("1.2.3"));
        QCOMPARE(otg.at(0).at(0).toString(), QStringLiteral("1.0.5"));
        QCOMPARE(panel.findChild<QLabel*>("pcFirmwareLabel")->text(), QStringLiteral("1.2.3"));
        QCOMPARE(panel.findChild<QLabel*>("otgFirmwareLabel")->text(), QStringLiteral("1.0.5"));
    }

    void registerWritesReachTheInterface()
    {
        auto registers = tbhid::SimHid::instance().registers(m_pcPath.toStdString());
        QVERIFY(registers);
        // Starting from 7 makes the later zeros proof of a write.
        registers->setValue(0x2030, 7);
        registers->setValue(0x20D7, 7);
        for (unsigned short address : {0x2030, 0x20D7})
            KelvoHIDManager::instance()->DC_AddSendData(ControlMessages::getInstance().sendRandomMessage(address, 0));
        // Only this last write is waited for. The two checks after it rely on the queue being sent
        // in order. The value -1 arrives as the word 0xFFFF.
        KelvoHIDManager::instance()->DC_AddSendData(ControlMessages::getInstance().sendRandomMessage(0x20D8, -1));
        QTRY_COMPARE_WITH_TIMEOUT(registers->value(0x20D8), quint16(0xFFFF), 10000);
        QCOMPARE(registers->value(0x2030), quint16(0));
        QCOMPARE(registers->value(0x20D7), quint16(0));
    }

private:
    // The world is constructed with m_hal and m_apps. Members are destroyed in reverse order, so
    // both must stay declared before m_world.
    ahal::SimAudioHal m_hal;
    appcat::SimAppCatalog m_apps;
    std::unique_ptr<simworld::SimWorld> m_world;
    QString m_pcPath;
};

TB_TEST_MAIN(TestPanelkitFirmware)
#include "tst_panelkit_firmware.moc"
