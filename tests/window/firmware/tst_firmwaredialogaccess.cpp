// The user reaches the firmware dialog inside the main window: it comes up by
// itself, centred and alone, when an interface in firmware-update mode is
// plugged in, and the settings panel's firmware button (marked while the
// server offers a newer PC firmware) opens it on the server's versions. The
// simulated world, the maker's server on 127.0.0.1 and the real dialog of
// libFlashkit with its own HID connection; a private X server for the child
// windows.

#include "LogCapture.h"
#include "MakerServer.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include "SimWorld.h"
#include "flashkit/FirmwareUpgradeWidget.h"
#include "hid/SimHid.h"
#include "outside/panelkit.h"
#include "portwire/KelvoHIDManager.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

WidgetContainer::Timings fastTimings()
{
    WidgetContainer::Timings t;
    t.firmwareRetryMs = 50;
    t.firmwareQueryTimeoutMs = 60000;
    t.firmwareServerAbortMs = 1500;
    t.recordingPollMs = 50;
    return t;
}

QPoint centredIn(const QWindow& window, const QWidget* widget)
{
    return QPoint(qMax(0, (window.width() - widget->width()) / 2), qMax(0, (window.height() - widget->height()) / 2));
}

} // namespace

class TestFirmwareDialogAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.startInThread());
        // The dialog reads its server's address once, when first asked.
        qputenv("TONEBENCH_FIRMWARE_SERVER_URL", m_server.httpBase().toString().toUtf8());
        m_window.resize(1250, 736);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void init()
    {
        m_server.reset();
        tbhid::SimHid::instance().reset();
        m_hal = std::make_unique<ahal::SimAudioHal>();
        m_apps = std::make_unique<appcat::SimAppCatalog>();
        m_world = std::make_unique<simworld::SimWorld>(*m_hal, *m_apps);
        simworld::Scenario empty;
        empty.interfaces.clear();
        QVERIFY(m_world->apply(empty));

        m_container = std::make_unique<WidgetContainer>(fastTimings(), nullptr);
        m_container->setRootObj(&m_window);
        m_container->initSettingWidget();
        m_container->initUpgradeWidget();
        QVERIFY(m_container->settingWidget());
        QVERIFY(m_container->upgradeWidget());
    }

    void cleanup()
    {
        if (m_container) {
            QPointer<QWidget> widgets[] = {m_container->settingWidget(), m_container->upgradeWidget()};
            m_container->shutdown();
            m_container.reset();
            for (QPointer<QWidget>& w : widgets)
                delete w.data();
        }
        m_world.reset();
        m_apps.reset();
        m_hal.reset();
        tbhid::SimHid::instance().reset();
    }

    void cleanupTestCase()
    {
        qunsetenv("TONEBENCH_FIRMWARE_SERVER_URL");
        m_server.stop();
    }

    // An interface in firmware-update mode turns up in a running program:
    // the recovery starts in the dialog, which comes up centred in the main
    // window with every other popup closed, the settings panel too.
    void recoveryBringsTheDialogUp()
    {
        QWidget* dialog = m_container->upgradeWidget();
        QWidget* panel = m_container->settingWidget();
        m_container->setSettingVisible(true);
        QVERIFY(panel->isVisible());
        QVERIFY(!dialog->isVisible());
        // Never placed yet: the recovery puts it in the middle.
        QVERIFY(dialog->geometry().topLeft() != centredIn(m_window, dialog));
        QSignalSpy qmlPopups(m_container.get(), &WidgetContainer::closeAllQmlPopups);
        LogCapture log;

        simworld::InterfaceSetup setup;
        setup.updateMode = true;
        setup.pcVersion = QStringLiteral("0.0.0");
        setup.otgVersion = QStringLiteral("0.0.0");
        QString error;
        QVERIFY2(m_world->plug(setup, &error), qPrintable(error));

        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
        QVERIFY(log.contains("[AutoRecover] start auto recover upgrade flow."));
        QCOMPARE(dialog->geometry().topLeft(), centredIn(m_window, dialog));
        QVERIFY(!panel->isVisible());
        QCOMPARE(qmlPopups.size(), 1);
        QCOMPARE(qmlPopups.at(0).at(0).toInt(), int(WidgetContainer::FirmwareUpgrade));
        // The recovery goes on in view: the server is asked for the firmware.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount(MakerServer::kFirmwarePath) >= 1, 10000);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->geometry().topLeft(), centredIn(m_window, dialog));
    }

    // The panel's firmware button is marked once the program knows that the
    // server has a newer PC firmware, and opens the dialog, which then shows
    // the server's version as the new one.
    void panelButtonOpensTheDialog()
    {
        simworld::InterfaceSetup setup; // a KT40 Live R2 at 1.2.3, its OTG side new enough to upgrade
        setup.otgVersion = QStringLiteral("1.1.1");
        QVERIFY(m_world->plug(setup));
        m_container->onConnectDeviceChanged(QStringLiteral("KT40 Live"));
        QWidget* panel = m_container->settingWidget();
        auto* button = panel->findChild<QPushButton*>(QStringLiteral("firmwareUpdateButton"));
        QVERIFY(button);
        QTRY_VERIFY_WITH_TIMEOUT(m_container->firmwareUpdateAvailable(), 15000);
        QCOMPARE(m_container->currentFirmwareVersion(), QStringLiteral("1.2.3"));
        QVERIFY(button->property("updateAvailable").toBool());

        m_container->setSettingVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QWidget* dialog = m_container->upgradeWidget();
        QVERIFY(dialog->geometry().topLeft() != centredIn(m_window, dialog));
        QSignalSpy qmlPopups(m_container.get(), &WidgetContainer::closeAllQmlPopups);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY(!panel->isVisible());
        QCOMPARE(dialog->geometry().topLeft(), centredIn(m_window, dialog));
        QCOMPARE(qmlPopups.size(), 1);
        QCOMPARE(qmlPopups.at(0).at(0).toInt(), int(WidgetContainer::FirmwareUpgrade));

        auto* newVersion = dialog->findChild<QLabel*>(QStringLiteral("newVerLb"));
        auto* current = dialog->findChild<QLabel*>(QStringLiteral("curVerLb"));
        QTRY_COMPARE_WITH_TIMEOUT(newVersion->text(), QStringLiteral("V1.3.0"), 10000);
        QVERIFY(newVersion->isVisible());
        QCOMPARE(current->text(), QStringLiteral("V1.2.3"));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("buttonTextLb"))->isVisible());
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("upToDateLb"))->isVisible());
        // What the program shows stays the interface's own version.
        QCOMPARE(m_container->currentFirmwareVersion(), QStringLiteral("1.2.3"));
        QVERIFY(m_container->firmwareUpdateAvailable());
    }

    // An interface whose update-mode flag is set turns up while the dialog is
    // open: the dialog's warning opens centred over it, with no warning from
    // Qt on the way (Qt refused the dialog's child window as the box's
    // transient parent at every opening), and closes with its Ok button.
    void modeWarningOpensOverTheDialog()
    {
        Flashkit::FirmwareUpgradeWidget* dialog = m_container->upgradeWidget();
        m_container->setUpgradeVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // The box waits in its own event loop: it is looked at, and closed, from there.
        QPointer<QMessageBox> box;
        bool seen = false;
        QRect boxOnScreen;
        QRect dialogOnScreen;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (seen)
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("modeWarningBox") && w->isVisible())
                    box = qobject_cast<QMessageBox*>(w);
            }
            if (!box)
                return;
            seen = true;
            // Both read as it opened, before a late report of the X server may move either.
            boxOnScreen = box->geometry();
            dialogOnScreen = QRect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        probe.start(10);

        // The dialog connects to the interface, whose frames wait: warnings
        // count from there on (until it is connected, the program warns that
        // it cannot ask an interface for its firmware).
        tbhid::SimHid& hid = tbhid::SimHid::instance();
        hid.setWritesBlocked(true);
        QVERIFY(m_world->plug(simworld::InterfaceSetup()));
        const auto paths = m_world->hidPaths(QStringLiteral("kt40-live-r2"));
        QVERIFY(!paths.empty());
        hid.registers(paths.front())->setUpdateMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(Portwire::KelvoHIDManager::instance()->getConnected(), 10000);
        QTest::failOnWarning(QRegularExpression());
        hid.setWritesBlocked(false);

        QTRY_VERIFY_WITH_TIMEOUT(seen, 10000);
        QTRY_VERIFY(!box);
        // QDialog leaves room for a window frame, which it guesses when the
        // window system reports none.
        const QPoint off = boxOnScreen.center() - dialogOnScreen.center();
        QVERIFY2(qAbs(off.x()) <= 40 && qAbs(off.y()) <= 40,
                 qPrintable(QStringLiteral("box centred %1,%2 from the dialog's centre").arg(off.x()).arg(off.y())));
        QVERIFY(dialog->isVisible());
    }

private:
    MakerServer m_server;
    std::unique_ptr<ahal::SimAudioHal> m_hal;
    std::unique_ptr<appcat::SimAppCatalog> m_apps;
    std::unique_ptr<simworld::SimWorld> m_world;
    QWindow m_window;
    std::unique_ptr<WidgetContainer> m_container;
};

TB_TEST_MAIN(TestFirmwareDialogAccess)
#include "tst_firmwaredialogaccess.moc"
