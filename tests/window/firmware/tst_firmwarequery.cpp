// The firmware version query end to end: the read request goes out over HID
// to the simulated interface (libPortwire's send and receive threads), the
// reply reaches the embedded settings panel, whose report is compared with
// the newest version of the maker's server on 127.0.0.1; the version and the
// update flag are shown and remembered per device. Also the query's local
// event loop against a second report and a device change, and the time-out.

#include "LogCapture.h"
#include "LoopbackCertificate.h"
#include "MakerServer.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include "SimWorld.h"
#include "flashkit/FirmwareUpgradeWidget.h"
#include "hid/SimHid.h"
#include "outside/panelkit.h"
#include "portwire/DeviceFrame.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using Portwire::DeviceFrame;
using Portwire::KelvoHIDManager;

namespace {

const QString kDeviceId = QStringLiteral("KelvoAudio:kt40-live-r2");
const QString kR2Info = QStringLiteral("/upinfo_test.aspx?proj_name=R2MCU");

WidgetContainer::Timings fastTimings()
{
    WidgetContainer::Timings t;
    t.firmwareRetryMs = 30;
    t.firmwareQueryTimeoutMs = 60000;
    // The server here does answer; only silentServerIsGivenUp waits for the
    // abort. A TLS handshake in a sanitizer build on a busy machine can take
    // longer than a second.
    t.firmwareServerAbortMs = 60000;
    t.recordingPollMs = 50;
    return t;
}

QVariantMap deviceInfo()
{
    return {{"supportedSampleRates", QVariantList{44100.0, 48000.0}},
            {"currentSampleRate", 48000.0},
            {"supportedSizes", QVariantList{256, 512}},
            {"preferredSize", 512},
            {"isShowDelayTime", true},
            {"deviceId", kDeviceId}};
}

// Random writes (command 3) the interface took, as (address, value) pairs.
QList<QPair<int, int>> registerWrites()
{
    QList<QPair<int, int>> writes;
    for (const tbhid::SimWriteRecord& record : tbhid::SimHid::instance().writeLog()) {
        const auto frame = DeviceFrame::parseRequest(
            QByteArray(reinterpret_cast<const char*>(record.bytes.data()), int(record.bytes.size())));
        if (frame && frame->command == DeviceFrame::RandomWrite) {
            for (const Portwire::RegisterWord& w : frame->words)
                writes.append({w.address, w.value});
        }
    }
    return writes;
}

int infoRequests(const QString& project, const MakerServer& server)
{
    int n = 0;
    for (const MakerServer::Request& r : server.requests())
        n += r.path == MakerServer::kInfoPath && r.query == "proj_name=" + project ? 1 : 0;
    return n;
}

int versionReads()
{
    int reads = 0;
    for (const tbhid::SimWriteRecord& record : tbhid::SimHid::instance().writeLog()) {
        const auto frame = DeviceFrame::parseRequest(
            QByteArray(reinterpret_cast<const char*>(record.bytes.data()), int(record.bytes.size())));
        reads += frame && frame->command == DeviceFrame::ContinuousRead && frame->start == 11 ? 1 : 0;
    }
    return reads;
}

} // namespace

class TestFirmwareQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_cert.create());
        MakerServer::Options options;
        options.https = true;
        options.certificate = m_cert.certificate();
        options.privateKey = m_cert.privateKey();
        QVERIFY(m_server.startInThread(options));
        m_cert.trustInThisProcess();

        tbhid::SimHid::instance().reset();
        m_world = std::make_unique<simworld::SimWorld>(m_hal, m_apps);
        QVERIFY(m_world->apply(simworld::Scenario::defaultScenario()));
        const auto paths = m_world->hidPaths(QStringLiteral("kt40-live-r2"));
        QVERIFY(!paths.empty() && !paths.front().empty());
        m_pcPath = QString::fromStdString(paths.front());

        // The firmware dialog holds the connection in the program; here the
        // test holds it, so that only the container's frames go out.
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        hid->acquire();
        QSignalSpy opened(hid, &KelvoHIDManager::hidConnectFinished);
        QVERIFY(hid->openHIDHandleAsync(m_pcPath, Portwire::makerVendorId(), simworld::InterfaceModel().pcProductId(),
                                        0));
        QVERIFY(opened.wait(10000));
        QVERIFY(opened.at(0).at(0).toBool());
        hid->createKelvoSendDataThread();
        hid->createKelvoReceiveDataThread();
        m_window.resize(1250, 736);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase()
    {
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        hid->closeKelvoSendDataThread();
        hid->closeKelvoReceiveDataThread();
        hid->release();
        m_world.reset();
        tbhid::SimHid::instance().reset();
        m_server.stop();
    }

    void init()
    {
        m_server.reset();
        qputenv("TONEBENCH_FIRMWARE_SERVER_URL", m_server.httpBase().toString().toUtf8());
        tbhid::SimHid::instance().suppressReplies(0, false);
        tbhid::SimHid::instance().registers(m_pcPath.toStdString())->setPcVersion(1, 2, 3);
        QSettings("Tonebench", "SoundPad").remove("firmware");
        resetContainer(fastTimings());
    }

    void cleanup()
    {
        m_versions.reset();
        dropContainer();
        qunsetenv("TONEBENCH_FIRMWARE_SERVER_URL");
    }

    // The version the interface reports against the server's: shown with the
    // update flag when the server has a newer one; an answer without a
    // version (or the server's version dressed up) changes nothing but the
    // flag, and is asked for again at the next report.
    void versionReadOverHidAndCompared_data()
    {
        QTest::addColumn<QString>("server");   // "" : the body below instead
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("https");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("newer on the server") << "1.3.0" << QByteArray() << false << true << false;
        QTest::newRow("newer, over https") << "1.3.0" << QByteArray() << true << true << false;
        QTest::newRow("same version") << "1.2.3" << QByteArray() << false << false << false;
        QTest::newRow("older on the server") << "1.2.0" << QByteArray() << false << false << false;
        QTest::newRow("empty array") << "" << QByteArray("[]") << false << false << true;
        QTest::newRow("object") << "" << QByteArray(R"({"f_ver":"9.9.9"})") << false << false << true;
        QTest::newRow("not json") << "" << QByteArray("<html>busy</html>") << false << false << true;
        QTest::newRow("markup for a version") << "" << QByteArray(R"([{"f_ver":"<b>9.9.9</b>"}])") << false << false
                                              << true;
    }

    void versionReadOverHidAndCompared()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, body);
        QFETCH(bool, https);
        QFETCH(bool, update);
        QFETCH(bool, askedAgain);
        if (https)
            qputenv("TONEBENCH_FIRMWARE_SERVER_URL", m_server.httpsBase().toString().toUtf8());
        if (server.isEmpty()) {
            MakerServer::Fault fault;
            fault.body = body;
            m_server.setFault(kR2Info, fault);
        } else {
            m_server.setVersionInfo("R2MCU", {server, "", "", true, {}});
        }

        m_container->onConnectDeviceChanged("R2");
        QTRY_VERIFY_WITH_TIMEOUT(m_versions->size() >= 2, 10000);
        // The change first clears the version shown, then the reported one comes.
        QCOMPARE(m_versions->at(0), (QList<QVariant>{QString(), false}));
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.3"), update}));
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.3"));
        QCOMPARE(m_container->firmwareUpdateAvailable(), update);
        // The panel's firmware button carries the same mark.
        QCOMPARE(m_container->settingWidget()->findChild<QWidget*>("firmwareUpdateButton")->property("updateAvailable").toBool(),
                 update);
        QCOMPARE(m_container->property("macDevicePcFirmwareVer").toString(), QString("1.2.3"));
        QCOMPARE(QSettings("Tonebench", "SoundPad").value("firmware/KelvoAudio_kt40-live-r2/pcVersion").toString(),
                 QString("1.2.3"));
        // The query stops once the version is known.
        QVERIFY(!m_container->findChild<QTimer*>("firmwareRetryTimer")->isActive());
        QVERIFY(!m_container->findChild<QTimer*>("firmwareQueryTimeout")->isActive());
        // Reads queued by the retries before the first reply (several on a
        // slow machine) each bring a report; without a version from the
        // server each of them asks again.
        const int asked = m_server.requestCount(MakerServer::kInfoPath);
        if (askedAgain)
            QVERIFY(asked >= 1);
        else
            QCOMPARE(asked, 1);
        QCOMPARE(m_server.requests().constFirst().query, QString("proj_name=R2MCU"));
        QCOMPARE(m_server.requests().constFirst().secure, https);
        // The three registers an R2 interface is set up with, in order.
        QCOMPARE(registerWrites(), (QList<QPair<int, int>>{{0x2030, 0}, {0x20D7, 0}, {0x20D8, 0}}));
        QVERIFY(versionReads() >= 1);

        // The next report: the server is asked again only without an answer.
        const int before = m_versions->size();
        KelvoHIDManager::instance()->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        QTRY_VERIFY_WITH_TIMEOUT(m_versions->size() > before, 10000);
        if (askedAgain)
            QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount(MakerServer::kInfoPath) > asked, 10000);
        else
            QCOMPARE(m_server.requestCount(MakerServer::kInfoPath), 1);
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.3"), update}));
    }

    // The server that does not answer is given up after the abort time: the
    // question ends with its error logged, the version still shows (without
    // an update flag), and the server is asked again at the next report.
    void silentServerIsGivenUp()
    {
        WidgetContainer::Timings t = fastTimings();
        t.firmwareServerAbortMs = 1500;
        resetContainer(t);
        if (QTest::currentTestFailed())
            return;
        MakerServer::Fault silent;
        silent.headerDelayMs = 10 * 60 * 1000;  // longer than the test runs
        m_server.setFault(kR2Info, silent);
        LogCapture log;

        m_container->onConnectDeviceChanged("R2");
        // Only the abort can end a question the server never answers.
        QTRY_VERIFY_WITH_TIMEOUT(m_versions->size() >= 2, 60000);
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.3"), false}));
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.3"));
        QVERIFY(!m_container->firmwareUpdateAvailable());
        QVERIFY(!m_container->property("macNetworkVerFetched").toBool());
        QVERIFY(m_container->property("macNetworkPcFirmwareVer").toString().isEmpty());
        QVERIFY(!m_container->findChild<QTimer*>("firmwareRetryTimer")->isActive());
        QVERIFY(!m_container->findChild<QTimer*>("firmwareQueryTimeout")->isActive());
        QCOMPARE(log.count("Operation canceled"), 1);
        QVERIFY(log.contains(m_server.httpBase().toString() + "/upinfo_test.aspx?proj_name=R2MCU"));
        QCOMPARE(infoRequests("R2MCU", m_server), 1);

        // Given up, not finished: the next report asks again.
        m_server.clearFault(kR2Info);
        KelvoHIDManager::instance()->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        QTRY_COMPARE_WITH_TIMEOUT(m_versions->last(), (QList<QVariant>{QString("1.2.3"), true}), 60000);
        QCOMPARE(infoRequests("R2MCU", m_server), 2);
    }

    // A second report while the server is being asked starts no second
    // question; the answer serves both.
    void secondReportDuringTheQuestionAsksNothingMore()
    {
        // Long enough for a report to come through on a busy machine; the
        // report is sent once the question has reached the server.
        MakerServer::Fault slow;
        slow.headerDelayMs = 3000;
        m_server.setFault(kR2Info, slow);
        LogCapture log;
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        bool reportSent = false;
        bool reportedDuringWait = false;
        // Runs inside the question's own event loop.
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!reportSent) {
                if (infoRequests("R2MCU", m_server) == 1) {
                    reportSent = true;
                    hid->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
                }
            } else if (log.count("| PC Firmware:") >= 2) {
                reportedDuringWait = m_versions->size() < 2 && infoRequests("R2MCU", m_server) == 1;
                watch.stop();
            }
        });
        watch.start();
        m_container->onConnectDeviceChanged("R2");
        QTRY_VERIFY_WITH_TIMEOUT(m_versions->size() >= 2, 20000);
        QTest::qWait(300);
        QVERIFY(reportSent);
        QVERIFY(reportedDuringWait);
        QCOMPARE(m_server.requestCount(MakerServer::kInfoPath), 1);
        QCOMPARE(m_versions->size(), 2);
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.3"), true}));
    }

    // The interface changes while the server is asked for the old one: that
    // answer is dropped, and the new interface is compared with its own.
    void deviceChangeDuringTheQuestionDropsItsAnswer()
    {
        MakerServer::Fault slow;
        slow.headerDelayMs = 3000;
        m_server.setFault(kR2Info, slow);
        m_server.setVersionInfo("R1MCU", {"1.2.3", "", "", true, {}});
        // Runs inside the question's own event loop: the change comes once
        // the question for R2 has reached the server.
        bool changed = false;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (infoRequests("R2MCU", m_server) == 1) {
                watch.stop();
                changed = true;
                m_container->onConnectDeviceChanged("R1");
            }
        });
        watch.start();
        m_container->onConnectDeviceChanged("R2");
        QTRY_VERIFY_WITH_TIMEOUT(infoRequests("R1MCU", m_server) == 1, 20000);
        QVERIFY(changed);
        QTRY_VERIFY_WITH_TIMEOUT(!m_versions->isEmpty() && !m_versions->last().at(0).toString().isEmpty()
                                     && m_container->deviceModel() == 0,
                                 10000);
        QTest::qWait(200);
        // R2's "newer" answer never reached the R1 connection.
        for (const QList<QVariant>& shown : *m_versions)
            QVERIFY2(!shown.at(1).toBool(), "an answer for the earlier interface was taken");
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.3"), false}));
        QCOMPARE(infoRequests("R2MCU", m_server), 1);
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.3"));
    }

    // No answer within the time-out: the version saved for this device is
    // shown; a report that comes later still shows.
    void timeOutShowsTheSavedVersion()
    {
        QSettings("Tonebench", "SoundPad").setValue("firmware/KelvoAudio_kt40-live-r2/pcVersion", "1.0.1");
        tbhid::SimHid::instance().suppressReplies(DeviceFrame::ContinuousRead, true);
        WidgetContainer::Timings t = fastTimings();
        t.firmwareQueryTimeoutMs = 400;
        dropContainer();
        m_container = std::make_unique<WidgetContainer>(t, nullptr);
        m_container->setRootObj(&m_window);
        m_container->onAsionInfoUpdated(deviceInfo());
        m_container->initSettingWidget();
        QSignalSpy versions(m_container.get(), &WidgetContainer::firmwareVersionChanged);

        m_container->onConnectDeviceChanged("R2");
        QTRY_VERIFY_WITH_TIMEOUT(versions.size() >= 2, 5000);
        QCOMPARE(versions.last(), (QList<QVariant>{QString("1.0.1"), false}));
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.0.1"));
        QVERIFY(!m_container->findChild<QTimer*>("firmwareRetryTimer")->isActive());

        tbhid::SimHid::instance().suppressReplies(DeviceFrame::ContinuousRead, false);
        KelvoHIDManager::instance()->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        QTRY_COMPARE_WITH_TIMEOUT(m_container->currentFirmwareVersion(), QString("1.2.3"), 5000);
        QCOMPARE(versions.last(), (QList<QVariant>{QString("1.2.3"), true}));
    }

    // A second start restarts the timers it made the first time and does not
    // connect the panel twice.
    void secondStartMakesNothingTwice()
    {
        m_container->initFirmwareVersionQuery();
        m_container->initFirmwareVersionQuery();
        QCOMPARE(m_container->findChildren<QTimer*>("firmwareRetryTimer").size(), 1);
        QCOMPARE(m_container->findChildren<QTimer*>("firmwareQueryTimeout").size(), 1);
        QVERIFY(m_container->findChild<QTimer*>("firmwareQueryTimeout")->isActive());
        LogCapture log;
        QSignalSpy reports(m_container->settingWidget(), &Panelkit::MainParameterSettingWidget::pcFirmwareVersionChanged);
        m_container->onConnectDeviceChanged("R2");
        QTRY_VERIFY_WITH_TIMEOUT(m_versions->size() >= 2, 10000);
        QTest::qWait(200);
        QVERIFY(!reports.isEmpty());
        // One handling per report.
        QCOMPARE(log.count("| PC Firmware:"), reports.size());
    }

    // The same interface coming back: the version is cleared and read again,
    // without setting the registers again. A read sent before it came back
    // (its reply still on the way, with the old version) answers no query of
    // now: only the version read after the change is shown.
    void sameInterfaceBackIsReadAgain_data()
    {
        QTest::addColumn<int>("latencyMs"); // the interface's answer time
        QTest::addColumn<bool>("readInFlight");
        QTest::newRow("nothing on the way") << 0 << false;
        QTest::newRow("a read on the way") << 300 << true;
        QTest::newRow("a read on the way, a slow interface") << 600 << true;
    }
    void sameInterfaceBackIsReadAgain()
    {
        QFETCH(int, latencyMs);
        QFETCH(bool, readInFlight);
        m_container->onConnectDeviceChanged("R2");
        QTRY_VERIFY_WITH_TIMEOUT(m_versions->size() >= 2, 10000);
        QCOMPARE(registerWrites().size(), 3);
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        hid->flushSendQueue(2000);
        QTest::qWait(100);

        tbhid::SimHid::instance().setReplyLatency(latencyMs);
        if (readInFlight) {
            // Answered now, with the version of now, and delivered later.
            hid->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
            hid->flushSendQueue(2000);
        }
        tbhid::SimHid::instance().registers(m_pcPath.toStdString())->setPcVersion(1, 3, 0);
        m_versions->clear();
        LogCapture log;
        m_container->onConnectDeviceChanged("R2");
        QCOMPARE(m_container->currentFirmwareVersion(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(m_container->currentFirmwareVersion(), QString("1.3.0"), 10000);
        // Later replies (to reads the retries queued) bring nothing else.
        QTest::qWait(latencyMs + 300);
        tbhid::SimHid::instance().setReplyLatency(0);
        QCOMPARE(m_versions->at(0), (QList<QVariant>{QString(), false}));
        for (const QList<QVariant>& shown : *m_versions)
            QVERIFY2(shown.at(0).toString() != QString("1.2.3"), "a reply from before the change was taken");
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.3.0"), false}));
        QCOMPARE(m_container->property("macDevicePcFirmwareVer").toString(), QString("1.3.0"));
        QCOMPARE(QSettings("Tonebench", "SoundPad").value("firmware/KelvoAudio_kt40-live-r2/pcVersion").toString(),
                 QString("1.3.0"));
        if (readInFlight)
            QVERIFY(log.contains("PC firmware \"1.2.3\" answers a read from before the interface changed"));
        QCOMPARE(registerWrites().size(), 3);
    }

    // The interface goes while a version reply or the firmware dialog's
    // message is still on its way: no version is shown without an interface.
    void noVersionWithoutAnInterface_data()
    {
        QTest::addColumn<bool>("fromDialog");
        QTest::newRow("a read's reply") << false;
        QTest::newRow("the firmware dialog's message") << true;
    }
    void noVersionWithoutAnInterface()
    {
        QFETCH(bool, fromDialog);
        m_container->initUpgradeWidget();
        m_container->onConnectDeviceChanged("R2");
        QTRY_COMPARE_WITH_TIMEOUT(m_container->currentFirmwareVersion(), QString("1.2.3"), 10000);
        KelvoHIDManager* hid = KelvoHIDManager::instance();
        hid->flushSendQueue(2000);
        QTest::qWait(100);
        tbhid::SimHid::instance().setReplyLatency(300);
        hid->DC_AddSendData(DeviceFrame::continuousRead(11, 3));
        hid->flushSendQueue(2000);
        QSignalSpy reports(m_container->settingWidget(), &Panelkit::MainParameterSettingWidget::pcFirmwareVersionChanged);
        LogCapture log;

        m_container->onConnectDeviceChanged(QString());
        if (fromDialog)
            emit m_container->upgradeWidget()->upgradeDisplayMsg("1.2.3", true);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty(), 10000);
        tbhid::SimHid::instance().setReplyLatency(0);
        QCOMPARE(m_container->currentFirmwareVersion(), QString());
        QVERIFY(!m_container->firmwareUpdateAvailable());
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString(), false}));
        QVERIFY(log.contains("\"1.2.3\" comes with no interface connected: not taken"));
    }

    // The first reports can come before the mixer names the first interface
    // (on a busy machine, a KT40 interface's version read by the firmware
    // dialog as it connects): they answer for that interface. Naming it
    // keeps them, compared with the server again for this connection; for a
    // KT40 interface nothing would read them again.
    void reportsBeforeTheFirstNameAreKept()
    {
        // The panel's read at start has answered, before any name.
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.3"));
        QVERIFY(m_container->firmwareUpdateAvailable());
        m_container->onConnectDeviceChanged("KT40 Live");
        QTRY_VERIFY_WITH_TIMEOUT(m_container->firmwareUpdateAvailable(), 20000);
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.3"));
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.3"), true}));
        QCOMPARE(infoRequests("R2MCU", m_server), 1);
        QCOMPARE(versionReads(), 0);
        // A second interface after it is read anew: nothing of the first is
        // kept for it.
        m_container->onConnectDeviceChanged(QString());
        m_container->onConnectDeviceChanged("KT40 Live");
        QCOMPARE(m_container->currentFirmwareVersion(), QString());
        QVERIFY(!m_container->firmwareUpdateAvailable());
    }

    // The firmware dialog's message: its update flag counts, but the version
    // shown stays the interface's own once the interface reported it.
    // Text that is not a version is never taken from it.
    void dialogMessageSetsTheFlagOnly()
    {
        m_container->initUpgradeWidget();
        Flashkit::FirmwareUpgradeWidget* dialog = m_container->upgradeWidget();
        QVERIFY(dialog);
        m_container->onConnectDeviceChanged("R2");
        QTRY_COMPARE_WITH_TIMEOUT(m_container->currentFirmwareVersion(), QString("1.2.3"), 10000);
        emit dialog->upgradeDisplayMsg("1.3.0", true);
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.3"));
        QVERIFY(m_container->firmwareUpdateAvailable());
        QCOMPARE(QSettings("Tonebench", "SoundPad").value("firmware/KelvoAudio_kt40-live-r2/pcVersion").toString(),
                 QString("1.2.3"));

        // Before the interface has reported, the dialog's version is shown,
        // when it is a version, and once the replies to reads from before the
        // change are through: until then the dialog's message may come from one.
        tbhid::SimHid::instance().suppressReplies(DeviceFrame::ContinuousRead, true);
        LogCapture log;
        m_container->onConnectDeviceChanged("R2");
        QCOMPARE(m_container->currentFirmwareVersion(), QString());
        m_versions->clear();
        emit dialog->upgradeDisplayMsg("1.2.3", false);
        QCOMPARE(m_container->currentFirmwareVersion(), QString());
        QVERIFY(m_versions->isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("version replies taken again"), 10000);
        emit dialog->upgradeDisplayMsg("<a href=\"http://x\">1.3.0</a>", true);
        QCOMPARE(m_container->currentFirmwareVersion(), QString());
        QVERIFY(m_versions->isEmpty());
        emit dialog->upgradeDisplayMsg("1.2.9", false);
        QCOMPARE(m_container->currentFirmwareVersion(), QString("1.2.9"));
        QCOMPARE(m_versions->last(), (QList<QVariant>{QString("1.2.9"), false}));
    }

private:
    // A container with these timings, as the program starts it: the panel
    // starts a query of its own. Each test starts from there, with nothing
    // else on its way.
    void resetContainer(const WidgetContainer::Timings& timings)
    {
        m_versions.reset();
        dropContainer();
        m_container = std::make_unique<WidgetContainer>(timings, nullptr);
        m_container->setRootObj(&m_window);
        m_container->onAsionInfoUpdated(deviceInfo());
        QSignalSpy first(m_container.get(), &WidgetContainer::firmwareVersionChanged);
        m_container->initSettingWidget();
        QVERIFY(m_container->settingWidget());
        QTRY_VERIFY_WITH_TIMEOUT(!first.isEmpty(), 10000);
        QCOMPARE(first.last(), (QList<QVariant>{QString("1.2.3"), true}));
        KelvoHIDManager::instance()->flushSendQueue(1000);
        QTest::qWait(100);
        m_server.reset();
        tbhid::SimHid::instance().clearWriteLog();
        m_versions = std::make_unique<QSignalSpy>(m_container.get(), &WidgetContainer::firmwareVersionChanged);
    }

    void dropContainer()
    {
        if (!m_container)
            return;
        QPointer<QWidget> widgets[] = {m_container->settingWidget(), m_container->upgradeWidget()};
        m_container->shutdown();
        m_container.reset();
        for (QPointer<QWidget>& w : widgets)
            delete w.data();
    }

    LoopbackCertificate m_cert;
    MakerServer m_server;
    ahal::SimAudioHal m_hal{ahal::SimAudioHal::Pacing::RealTime};
    appcat::SimAppCatalog m_apps;
    std::unique_ptr<simworld::SimWorld> m_world;
    QString m_pcPath;
    QWindow m_window;
    std::unique_ptr<WidgetContainer> m_container;
    std::unique_ptr<QSignalSpy> m_versions;
};

TB_TEST_MAIN(TestFirmwareQuery)
#include "tst_firmwarequery.moc"
