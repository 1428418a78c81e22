// The firmware version of a KT40 interface across an unplug and a plug, with
// the mixer control finding the interface and the firmware dialog holding the
// HID connection, as in the program. The program does not read a KT40's
// version itself: the dialog reads it each time it connects to it on a change
// of the device list. Plugged in again, the interface shows the version it
// had and keeps the panel's "new firmware" mark; after a recovery flashed it
// meanwhile, or after the firmware dialog sent the user to the maker's
// offline upgrade tool, the version of before never shows again, and the one
// it runs now does.

#include "LogCapture.h"
#include "MakerServer.h"
#include "MixerWorld.h"
#include "ShownOnce.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include "ControlServer.h"
#include "flashkit/FirmwareUpgradeWidget.h"
#include "outside/panelkit.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

namespace {

const QString kModel = QStringLiteral("kt40-live-r2");

WidgetContainer::Timings fastTimings()
{
    WidgetContainer::Timings t;
    t.firmwareRetryMs = 40;
    t.firmwareQueryTimeoutMs = 60000;
    // A question to the server in a sanitizer build on a busy machine.
    t.firmwareServerAbortMs = 20000;
    return t;
}

// The widgets have no parent: they go with the test.
auto dropWidgetsOf(WidgetContainer& container)
{
    return qScopeGuard([&container] {
        QPointer<QWidget> widgets[] = {container.settingWidget(), container.upgradeWidget()};
        container.shutdown();
        for (QPointer<QWidget>& widget : widgets)
            delete widget.data();
    });
}

// The panel's firmware button carries the "new firmware" mark.
bool marked(WidgetContainer& container)
{
    return container.settingWidget()
        ->findChild<QWidget*>(QStringLiteral("firmwareUpdateButton"))
        ->property("updateAvailable")
        .toBool();
}

// The pages the program hands to the desktop's web browser.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    PageCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~PageCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class TestFirmwareReplug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The server offers PC firmware 1.3.0; the interface runs 1.2.3.
        QVERIFY(m_server.startInThread());
        qputenv("TONEBENCH_FIRMWARE_SERVER_URL", m_server.httpBase().toString().toUtf8());
        m_window.resize(1250, 736);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() { m_server.stop(); }

    void replugShowsTheKnownVersionAndMark()
    {
        MixerWorld w;
        WidgetContainer container(fastTimings(), nullptr);
        const auto drop = dropWidgetsOf(container);
        QVERIFY(w.plug(kModel));
        AudioChannelManage& manager = start(w, container);
        QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.2.3"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(container.firmwareUpdateAvailable(), 30000);
        QVERIFY(marked(container));
        QSignalSpy versions(&container, &WidgetContainer::firmwareVersionChanged);

        // Gone: nothing is shown for an interface that is not there.
        QVERIFY(w.world->unplug(kModel));
        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString());
        QCOMPARE(container.currentFirmwareVersion(), QString());
        QVERIFY(!container.firmwareUpdateAvailable());
        QVERIFY(!marked(container));

        // Back: it shows what it had, and reads so again.
        QVERIFY(w.plug(kModel));
        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString("KT40 Live"));
        QCOMPARE(container.deviceName(), QString("KT40 Live"));
        QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.2.3"), 10000);
        QVERIFY(container.firmwareUpdateAvailable());
        QVERIFY(marked(container));
        QCOMPARE(versions.last(), (QList<QVariant>{QString("1.2.3"), true}));
        QCOMPARE(container.settingWidget()->findChild<QLabel*>("pcFirmwareLabel")->text(), QString("1.2.3"));
    }

    // Flashed by a recovery while it was away: the version it had is not
    // shown again; the one it reports after the recovery is.
    void recoveryWhileAwayForgetsTheKnownVersion()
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
        const auto drop = dropWidgetsOf(container);
        QVERIFY(w.plug(kModel));
        AudioChannelManage& manager = start(w, container);
        QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.2.3"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(container.firmwareUpdateAvailable(), 30000);

        QVERIFY(w.world->unplug(kModel));
        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString());
        QSignalSpy versions(&container, &WidgetContainer::firmwareVersionChanged);
        simworld::InterfaceSetup setup;  // a KT40 Live R2, as it was
        setup.updateMode = true;
        QVERIFY(w.world->plug(setup));
        w.settle();

        QWidget* dialog = container.upgradeWidget();
        auto* complete = dialog->findChild<QLabel*>(QStringLiteral("completeLb"));
        QVERIFY(complete);
        ShownOnce completeShown(complete);
        QTRY_VERIFY_WITH_TIMEOUT(completeShown.seen(), 60000);
        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString("KT40 Live"));
        QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.3.0"), 30000);
        QVERIFY(!container.firmwareUpdateAvailable());
        QVERIFY(!marked(container));
        for (const QList<QVariant>& shown : versions)
            QVERIFY2(shown.at(0).toString() != QString("1.2.3"), "the version of before the recovery came back");
    }

    // "Update Now" sends the user to the maker's offline upgrade tool, which
    // updates the interface out of this program's sight: it goes, and comes
    // back running the new firmware, never seen here in firmware-update mode.
    // The dialog reads the interface it connects to again: the new version
    // shows in the help menu and the panel, without the "new firmware" mark,
    // and the version it had never comes back.
    void updateByTheOfflineToolShowsTheNewVersion()
    {
        MixerWorld w;
        WidgetContainer container(fastTimings(), nullptr);
        const auto drop = dropWidgetsOf(container);
        simworld::InterfaceSetup setup; // a KT40 Live R2 at 1.2.3, its OTG side new enough for an update in place
        setup.otgVersion = QStringLiteral("1.1.2");
        QVERIFY(w.world->plug(setup));
        AudioChannelManage& manager = start(w, container);
        QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.2.3"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(container.firmwareUpdateAvailable(), 30000);

        // The marked button opens the dialog, which offers the update.
        container.setSettingVisible(true);
        auto* panel = container.settingWidget();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("firmwareUpdateButton")), Qt::LeftButton);
        QWidget* dialog = container.upgradeWidget();
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QLabel*>(QStringLiteral("newVerLb"))->text(), QString("V1.3.0"),
                                  10000);
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("buttonTextLb"))->isVisible());
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("tooLowLb"))->isVisible());
        PageCatcher pages;
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("progressBar")), Qt::LeftButton, {},
                          QPoint(20, 20));
        QCOMPARE(pages.opened.size(), 1);
        QCOMPARE(pages.opened.at(0).path(), MakerServer::kOfflineToolPath);

        QVERIFY(w.world->unplug(kModel));
        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString());
        QSignalSpy versions(&container, &WidgetContainer::firmwareVersionChanged);
        QSignalSpy panelPcVersions(panel, &Panelkit::MainParameterSettingWidget::pcFirmwareVersionChanged);
        QSignalSpy information(&manager, &AudioChannelManage::AsioInfoUpdated);
        setup.pcVersion = QStringLiteral("1.3.0");
        QVERIFY(w.world->plug(setup));
        w.settle();
        QTRY_COMPARE(manager.currentDevice(), QString("KT40 Live"));
        // Its device information names it: a version known for it would show now.
        QTRY_VERIFY(!information.isEmpty() && !information.last().at(0).toMap().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(container.currentFirmwareVersion(), QString("1.3.0"), 10000);
        QVERIFY(!container.firmwareUpdateAvailable());
        QVERIFY(!marked(container));
        QTRY_COMPARE(panel->findChild<QLabel*>(QStringLiteral("pcFirmwareLabel"))->text(), QString("1.3.0"));
        QTRY_COMPARE(panel->findChild<QLabel*>(QStringLiteral("otgFirmwareLabel"))->text(), QString("1.1.2"));
        QCoreApplication::processEvents();
        QCOMPARE(container.currentFirmwareVersion(), QString("1.3.0"));
        QVERIFY(!container.firmwareUpdateAvailable());
        for (const QList<QVariant>& shown : versions)
            QVERIFY2(shown.at(0).toString() != QString("1.2.3"), "the version of before the update came back");
        for (const QList<QVariant>& reported : panelPcVersions)
            QVERIFY2(reported.at(0).toString() != QString("1.2.3"), "the panel heard the version of before");
    }

private:
    // As the program wires them: the widgets embedded, the mixer control's
    // changes handed to the container. The first change has reached the
    // control object already; it is handed on as the program's connection
    // would have.
    AudioChannelManage& start(MixerWorld& w, WidgetContainer& container)
    {
        container.setRootObj(&m_window);
        container.initSettingWidget();
        container.initUpgradeWidget();
        AudioChannelManage& manager = w.start();
        connect(&manager, &AudioChannelManage::ConnectDeviceChanged, &container,
                &WidgetContainer::onConnectDeviceChanged);
        connect(&manager, &AudioChannelManage::AsioInfoUpdated, &container, &WidgetContainer::onAsionInfoUpdated);
        connect(&container, &WidgetContainer::requestAsioInfoUpdated, &manager,
                &AudioChannelManage::onRequestAsioInfoUpdated);
        container.onConnectDeviceChanged(manager.currentDevice());
        manager.onRequestAsioInfoUpdated();
        return manager;
    }

    MakerServer m_server;
    QWindow m_window;
};

TB_TEST_MAIN(TestFirmwareReplug)
#include "tst_firmwarereplug.moc"
