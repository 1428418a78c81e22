#include "TestMain.h"

#include "FlashkitFixture.h"

#include "ControlMessages.h"

#include <QMovie>
#include <QSignalSpy>

#include <memory>

using namespace fktest;
using Portwire::DeviceFrame;
using tbhid::SimHid;

Q_DECLARE_METATYPE(QList<QString>)

namespace {

constexpr int kLong = 8000; // generous: HID round trips run on real threads

QByteArray modeRead()
{
    return ControlMessages::getInstance().buildRandomRead(0x1008);
}

QByteArray versionRead(quint16 start)
{
    return ControlMessages::getInstance().buildContinuousRead(start, 3);
}

// True when the frames appear in the write log in this order (others may lie between).
bool wroteInOrder(const QList<QByteArray>& expected)
{
    int next = 0;
    for (const QByteArray& frame : writtenFrames()) {
        if (next < expected.size() && frame.left(65) == expected.at(next))
            ++next;
    }
    return next == expected.size();
}

int countWritten(const QByteArray& frame)
{
    int n = 0;
    for (const QByteArray& f : writtenFrames())
        n += f.left(65) == frame ? 1 : 0;
    return n;
}

} // namespace

class TestFirmwareDetection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useTestSettings();
        hid(); // the transport exists before any device, as in the program
    }
    void init()
    {
        useTestSettings();
        SimHid::instance().reset();
        // The transport has taken in the empty list before the next test plugs.
        QTRY_VERIFY(!hid()->getConnected());
    }
    void cleanupTestCase() { SimHid::instance().reset(); }

    // Device lists as the transport reports them, classified by product id.
    void deviceListsAreClassified_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QList<int>>("pids");
        QTest::addColumn<int>("paths");
        QTest::addColumn<int>("expectedModel");
        QTest::addColumn<int>("pcPid");
        QTest::addColumn<int>("otgPid");
        QTest::addColumn<bool>("bricked");
        QTest::newRow("R2 PC port") << 1 << QList<int>{0x000E} << 1 << 1 << 0x000E << 0 << false;
        QTest::newRow("R2 PC and OTG ports") << 1 << QList<int>{0x000E, 0x001F} << 2 << 1 << 0x000E << 0x001F << false;
        QTest::newRow("an OTG update-mode id never replaces the normal one")
            << 1 << QList<int>{0x001F, 0x0065} << 2 << 1 << 0 << 0x001F << false;
        QTest::newRow("R2 OTG in update mode") << 1 << QList<int>{0x0065} << 1 << 1 << 0 << 0x0065 << false;
        QTest::newRow("PC id shared by both models") << 0 << QList<int>{0x0004} << 1 << 0 << 0x0004 << 0 << false;
        QTest::newRow("R1 OTG id is always normal mode") << 0 << QList<int>{0x0012} << 1 << 0 << 0 << 0x0012 << false;
        QTest::newRow("an R1 update-mode id switches the model first")
            << 1 << QList<int>{0x0010, 0x0001} << 2 << 0 << 0x0001 << 0 << false;
        QTest::newRow("an R2 update-mode id while idle starts the recovery")
            << 1 << QList<int>{0x00FF} << 1 << 1 << 0x00FF << 0 << true;
        QTest::newRow("an R1 PC id is no R2 device") << 1 << QList<int>{0x0001} << 1 << 1 << 0 << 0 << false;
        QTest::newRow("paths without a product id are skipped")
            << 1 << QList<int>{0x001F} << 3 << 1 << 0 << 0x001F << false;
        QTest::newRow("product id 0 is skipped") << 1 << QList<int>{0, 0x00FF} << 2 << 1 << 0x00FF << 0 << true;
    }
    void deviceListsAreClassified()
    {
        QFETCH(int, model);
        QFETCH(QList<int>, pids);
        QFETCH(int, paths);
        QFETCH(int, expectedModel);
        QFETCH(int, pcPid);
        QFETCH(int, otgPid);
        QFETCH(bool, bricked);
        FirmwareUpgradeWidget w;
        w.setDeviceModel(Flashkit::DeviceModel(model));
        bool flagsSetOnSignal = false;
        int brickedCount = 0;
        connect(&w, &FirmwareUpgradeWidget::onDeviceBrickedDetected, &w, [&] {
            ++brickedCount;
            flagsSetOnSignal = Access::isUpgrading(w) && Access::autoRecoverRunning(w);
        });
        QList<QString> list;
        for (int i = 0; i < paths; ++i)
            list << QStringLiteral("IOService:/test/device%1").arg(i);
        w.ConnectingR2(list, pids);
        QCOMPARE(int(Access::deviceModel(w)), expectedModel);
        QCOMPARE(Access::lastDetectedPcPid(w), pcPid);
        QCOMPARE(Access::lastDetectedOtgPid(w), otgPid);
        QCOMPARE(brickedCount, bricked ? 1 : 0);
        QCOMPARE(flagsSetOnSignal, bricked);
        // The same list again starts nothing new.
        w.ConnectingR2(list, pids);
        QCOMPARE(brickedCount, bricked ? 1 : 0);
    }

    void productIdsOfTheModels()
    {
        FirmwareUpgradeWidget w;
        QCOMPARE(Access::pcNormalPid(w), 0x000E);
        QCOMPARE(Access::pcDfuPid(w), 0x00FF);
        QCOMPARE(Access::otgNormalPid(w), 0x001F);
        QCOMPARE(Access::otgDfuPid(w), 0x0065);
        QVERIFY(Access::isDfuPid(w, 0x0065));
        QVERIFY(!Access::isDfuPid(w, 0x000E));
        QCOMPARE(Access::resolvePcTargetPid(w), 0x000E);
        QCOMPARE(Access::resolveOtgTargetPid(w), 0x001F);
        w.setDeviceModel(Flashkit::R1);
        QCOMPARE(Access::pcNormalPid(w), 0x0001);
        QCOMPARE(Access::pcDfuPid(w), 0x0010);
        QCOMPARE(Access::otgNormalPid(w), 0x0012);
        QVERIFY(Access::isDfuPid(w, 0x0012)); // one id for both modes
        Access::autoRecoverRunning(w) = true;
        QCOMPARE(Access::resolvePcTargetPid(w), 0x0010);
        QVERIFY(Access::pathListContainsPid({QStringLiteral("USB\\VID_3C5A&PID_000E\\x")}, 0x000E));
        QVERIFY(Access::pathListContainsPid({QStringLiteral("hid:vid_3c5a&pid_00ff")}, 0x00FF));
        QVERIFY(!Access::pathListContainsPid({QStringLiteral("hid:vid_3c5a&pid_00ff")}, 0x000E));
    }

    // PC and OTG ports of a KT40 Live R2 on the simulated interface: the
    // dialog connects to the PC port, asks for the update-mode flag and then
    // for both versions, and decides.
    void pcPortIsConnectedAndVersionsRead()
    {
        const std::string pc = plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        plug(0x001F, {}, 1);
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        QCOMPARE(shown.last().at(0).toString(), QStringLiteral("1.2.3"));
        QCOMPARE(shown.last().at(1).toBool(), false);
        QVERIFY(wroteInOrder({modeRead(), versionRead(11), versionRead(16)}));
        QCOMPARE(Access::devicePcVersion(w), QStringLiteral("1.2.3"));
        QCOMPARE(Access::deviceOtgVersion(w), QStringLiteral("1.0.5"));
        QCOMPARE(Access::lastDetectedOtgPid(w), 0x001F);
        QCOMPARE(w.findChild<QLabel*>("curVerLb")->text(), QStringLiteral("V1.2.3"));
        QVERIFY(w.findChild<QLabel*>("upToDateLb")->isVisibleTo(&w));
        QCOMPARE(SimHid::instance().openHandleCount(pc), 1);
    }

    void otgPortAloneIsNotOpened()
    {
        const std::string otg = plug(0x001F, registers(1, 2, 3, 1, 0, 5), 1);
        FirmwareUpgradeWidget w;
        QTRY_COMPARE(Access::lastDetectedOtgPid(w), 0x001F);
        QTest::qWait(300);
        QCOMPARE(SimHid::instance().openHandleCount(otg), 0);
        QVERIFY(!hid()->getConnected());
    }

    void updateModeDeviceStartsTheRecoveryOnce()
    {
        auto regs = registers(0, 0, 0, 0, 0, 0);
        const std::string pc = plug(0x00FF, regs);
        FirmwareUpgradeWidget w;
        QSignalSpy bricked(&w, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
        QTRY_COMPARE_WITH_TIMEOUT(bricked.count(), 1, kLong);
        QVERIFY(Access::isUpgrading(w));
        QVERIFY(Access::autoRecoverRunning(w));
        QCOMPARE(Access::upgradePlan(w), 3); // a recovery flashes both sides
        QVERIFY(w.isVisible());               // the dialog comes to the front
        // The OTG port in update mode joins: a new list, no second recovery.
        const std::string otg = plug(0x0065, regs, 1);
        QTRY_COMPARE(Access::lastDetectedOtgPid(w), 0x0065);
        QTest::qWait(200);
        QCOMPARE(bricked.count(), 1);
        QCOMPARE(SimHid::instance().openHandleCount(pc), 0);
        QCOMPARE(SimHid::instance().openHandleCount(otg), 0);
    }

    // Unplugged and plugged again (a new path): the dialog opens the new
    // device and traffic flows again.
    void replugReconnects()
    {
        const std::string first = plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);

        SimHid::instance().unplug(first);
        QTRY_VERIFY(!hid()->getConnected());
        const std::string second = plug(0x000E, registers(1, 3, 0, 1, 1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(SimHid::instance().openHandleCount(second), 1, kLong);
        QTRY_VERIFY(hid()->getConnected());

        shown.clear();
        hid()->DC_AddSendData(versionRead(11)); // as the program asks for the version
        // Replies to requests still queued from before may come first.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toString() == QStringLiteral("1.3.0"), kLong);
    }

    // Plugged in again, the interface may run other firmware (flashed by the
    // maker's offline tool while it was away): the dialog reads the device it
    // opens by itself, once for the connection; its OTG port joining later,
    // while the connection stays, asks nothing again. While an upgrade runs,
    // a recovery waits for its retry, or a flashed device's versions are
    // awaited, the flow asks the device itself and nothing is read besides.
    void replugReadsTheDeviceOutsideTheUpgradeFlows_data()
    {
        QTest::addColumn<bool>("upgrading");
        QTest::addColumn<bool>("recovering");
        QTest::addColumn<bool>("awaitingVersions");
        QTest::addColumn<int>("modeReads");
        QTest::newRow("no flow") << false << false << false << 1;
        QTest::newRow("upgrade running") << true << false << false << 0;
        QTest::newRow("recovery waiting") << false << true << false << 0;
        QTest::newRow("flashed device awaited") << false << false << true << 0;
    }
    void replugReadsTheDeviceOutsideTheUpgradeFlows()
    {
        QFETCH(bool, upgrading);
        QFETCH(bool, recovering);
        QFETCH(bool, awaitingVersions);
        QFETCH(int, modeReads);
        const std::string first = plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        // The plug's list change may reach the new dialog too and read once
        // more: its replies are through before the interface goes.
        QTest::qWait(300);

        SimHid::instance().unplug(first);
        QTRY_VERIFY(!hid()->getConnected());
        Access::isUpgrading(w) = upgrading;
        Access::autoRecoverRunning(w) = recovering;
        Access::postUpgradeWait(w) = awaitingVersions;
        const int modeReadsBefore = countWritten(modeRead());
        shown.clear();
        // The versions each decision is made with: never a side of the device before.
        QList<QStringList> decidedWith;
        connect(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg, &w, [&] {
            decidedWith.append({Access::devicePcVersion(w), Access::deviceOtgVersion(w)});
        });
        const std::string second = plug(0x000E, registers(1, 3, 0, 1, 1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(SimHid::instance().openHandleCount(second), 1, kLong);
        if (modeReads > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().at(0).toString() == QStringLiteral("1.3.0"),
                                     kLong);
            QCOMPARE(decidedWith, (QList<QStringList>{{QStringLiteral("1.3.0"), QStringLiteral("1.1.0")}}));
        }

        plug(0x001F, {}, 1);
        QTRY_COMPARE(Access::lastDetectedOtgPid(w), 0x001F);
        QTest::qWait(300);
        QCOMPARE(countWritten(modeRead()) - modeReadsBefore, modeReads);
        if (modeReads == 0)
            QVERIFY(shown.isEmpty());
    }

    // The dialog's opening read serves the first connection, whether the
    // interface is there as it opens (its list reported to the dialog too)
    // or comes only after that read was queued: the device is read once.
    void openingReadServesTheFirstConnection_data()
    {
        QTest::addColumn<bool>("plugFirst");
        QTest::newRow("there as the dialog opens") << true;
        QTest::newRow("plugged after the opening read") << false;
    }
    void openingReadServesTheFirstConnection()
    {
        QFETCH(bool, plugFirst);
        const int modeReadsBefore = countWritten(modeRead());
        std::string pc;
        if (plugFirst)
            pc = plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        if (plugFirst) {
            QList<QString> paths;
            QList<int> pids;
            hid()->getKelvoHIDListPath(paths, pids);
            emit hid()->deviceListChanged(paths, pids);
        } else {
            QTest::qWait(FlashkitConfig::current().firstQueryDelayMs + 100);
            pc = plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        }
        QTRY_COMPARE_WITH_TIMEOUT(SimHid::instance().openHandleCount(pc), 1, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        QCOMPARE(shown.last().at(0).toString(), QStringLiteral("1.2.3"));
        QTest::qWait(300);
        QCOMPARE(countWritten(modeRead()) - modeReadsBefore, 1);
        QCOMPARE(shown.count(), 1);
    }

    // A device that was there before the dialog opened is taken up: the
    // transport announced it once, to nobody.
    void deviceListPresentAtOpeningIsTakenUp()
    {
        QSignalSpy list(hid(), &Portwire::KelvoHIDManager::deviceListChanged);
        const std::string pc = plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        QTRY_VERIFY(!list.isEmpty());
        QCoreApplication::processEvents();

        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        QCOMPARE(shown.last().at(0).toString(), QStringLiteral("1.2.3"));
        QCOMPARE(SimHid::instance().openHandleCount(pc), 1);
    }

    // A model change closes the transport's threads while the connection
    // stays: the same device must get them back, or no frame of anybody goes out.
    void modelChangeKeepsTrafficFlowing()
    {
        plug(0x0004, registers(1, 2, 3, 1, 0, 5)); // a PC id both models share
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);

        shown.clear();
        const int modeReadsBefore = countWritten(modeRead());
        w.setDeviceModel(Flashkit::R1);
        // The delayed mode-flag read goes out and the versions come back.
        QTRY_VERIFY_WITH_TIMEOUT(countWritten(modeRead()) > modeReadsBefore, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        QCOMPARE(shown.last().at(0).toString(), QStringLiteral("1.2.3"));
    }

    // A removal reported late, after a new device is already open, leaves the
    // new connection's threads running.
    void lateRemovalReportKeepsTheNewConnection()
    {
        plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        QVERIFY(hid()->getConnected());

        emit hid()->blockHidConnetStatus(1);
        QCoreApplication::processEvents();
        shown.clear();
        hid()->DC_AddSendData(versionRead(16));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
    }

    void modeFlagOnWarnsOnceAndReadsNoVersions()
    {
        FirmwareUpgradeWidget w;
        BoxCloser boxes;
        boxes.hold = true;
        // The box waits in its own event loop; what follows runs inside it.
        int boxesWhileOpen = -1;
        QString title;
        QString name;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &w, [&] {
            if (boxesWhileOpen >= 0 || boxes.openBoxes() != 1)
                return;
            w.onReceiveHIDdata(modeFlagReply(1));
            w.onReceiveHIDdata(modeFlagReply(2));
            QCoreApplication::processEvents();
            boxesWhileOpen = boxes.openBoxes();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                name = box->objectName();
            }
            boxes.hold = false;
        });
        probe.start(20);
        QTimer::singleShot(0, &w, [&] { w.onReceiveHIDdata(modeFlagReply(1)); });
        QTRY_VERIFY_WITH_TIMEOUT(boxesWhileOpen >= 0 && boxes.openBoxes() == 0, kLong);
        QCOMPARE(boxesWhileOpen, 1);
        QCOMPARE(boxes.mostOpen, 1);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("当前设备是固件升级模式")});
        QCOMPARE(title, QStringLiteral("提示"));
        QCOMPARE(name, QStringLiteral("modeWarningBox"));
        QCOMPARE(countWritten(versionRead(11)), 0);
        // Once it is closed, the next "on" reply warns again.
        w.onReceiveHIDdata(modeFlagReply(1));
        QCOMPARE(boxes.texts.size(), 2);
    }

    void modeWarningInEnglish()
    {
        FirmwareUpgradeWidget w;
        Flashkit::setLanguage(Flashkit::English);
        BoxCloser boxes;
        w.onReceiveHIDdata(modeFlagReply(1));
        Flashkit::setLanguage(Flashkit::Chinese);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("The device is currently in firmware update mode.")});
    }

    // The dialog going while its warning is open takes the box with it: the
    // box's loop ends, and nothing of the dialog is touched after.
    void dialogGoingTakesItsModeWarning()
    {
        QPointer<FirmwareUpgradeWidget> w = new FirmwareUpgradeWidget;
        BoxCloser boxes;
        boxes.hold = true;
        QPointer<QMessageBox> box;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (box || !w)
                return;
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            delete w.data();
            // A box left behind is closed, so its loop does not wait for ever.
            boxes.hold = false;
        });
        probe.start(20);
        QTimer::singleShot(0, w, [&] { w->onReceiveHIDdata(modeFlagReply(1)); });
        QTRY_VERIFY_WITH_TIMEOUT(!w, kLong);
        QVERIFY(!box);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("当前设备是固件升级模式")});
    }

    void malformedRepliesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("reply");
        const QByteArray version = versionReply(11, 1, 2, 3);
        QTest::newRow("shorter than a report") << version.left(15);
        QTest::newRow("five bytes") << version.left(5);
        QByteArray marked = version;
        marked[5] = 2;
        QTest::newRow("byte 5 is 2") << marked;
        QByteArray fewWords = version;
        fewWords[1] = 13; // a length that holds one word only
        fewWords[7] = 1;
        QTest::newRow("fewer than three words") << fewWords;
        QTest::newRow("unknown command") << QByteArray(versionReply(11, 1, 2, 3)).replace(4, 1, "\x07");
    }
    void malformedRepliesAreIgnored()
    {
        QFETCH(QByteArray, reply);
        FirmwareUpgradeWidget w;
        w.onReceiveHIDdata(reply);
        QCOMPARE(Access::devicePcVersion(w), QString());
    }

    // A reply that claims more pairs than a report holds is read no further
    // than the report: the fourteenth pair, the last that fits, is still read.
    void pairCountIsCappedByTheReport()
    {
        plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        FirmwareUpgradeWidget w;
        QTRY_VERIFY_WITH_TIMEOUT(hid()->getConnected(), kLong);
        Portwire::FrameContent c;
        c.command = DeviceFrame::RandomRead;
        for (int i = 0; i < 13; ++i)
            c.words.append({quint16(0x2000 + i), 0});
        c.words.append({0x1008, 0});
        QByteArray reply = DeviceFrame::reply(c);
        QCOMPARE(reply.size(), 64);
        reply[1] = char(0xFF); // 62 pairs claimed
        QTest::qWait(200);
        SimHid::instance().clearWriteLog();
        w.onReceiveHIDdata(reply);
        // The flag was read as off: both version reads go out.
        QTRY_VERIFY_WITH_TIMEOUT(wroteInOrder({versionRead(11), versionRead(16)}), kLong);
    }

    void zeroVersionsAfterAnUpgrade_data()
    {
        QTest::addColumn<bool>("postUpgradeWait");
        QTest::addColumn<int>("zeroReplies");
        QTest::addColumn<QString>("stored");
        QTest::newRow("outside the wait the first 0.0.0 is stored") << false << 1 << "0.0.0";
        QTest::newRow("four 0.0.0 after an upgrade are ignored") << true << 4 << "";
        QTest::newRow("the fifth is stored") << true << 5 << "0.0.0";
    }
    void zeroVersionsAfterAnUpgrade()
    {
        QFETCH(bool, postUpgradeWait);
        QFETCH(int, zeroReplies);
        QFETCH(QString, stored);
        FirmwareUpgradeWidget w;
        Access::postUpgradeWait(w) = postUpgradeWait;
        for (int i = 0; i < zeroReplies; ++i)
            w.onReceiveHIDdata(versionReply(11, 0, 0, 0));
        QCOMPARE(Access::devicePcVersion(w), stored);
    }

    void aRealVersionResetsTheZeroCount()
    {
        FirmwareUpgradeWidget w;
        Access::postUpgradeWait(w) = true;
        for (int i = 0; i < 3; ++i)
            w.onReceiveHIDdata(versionReply(16, 0, 0, 0));
        w.onReceiveHIDdata(versionReply(16, 1, 1, 5));
        QCOMPARE(Access::zeroVersionCount(w), 0);
        QCOMPARE(Access::deviceOtgVersion(w), QStringLiteral("1.1.5"));
    }

    void versionWordsAreSigned()
    {
        FirmwareUpgradeWidget w;
        w.onReceiveHIDdata(versionReply(11, 1, 0xFFFF, 2));
        QCOMPARE(Access::devicePcVersion(w), QStringLiteral("1.-1.2"));
    }

    void unknownServerVersionDecidesNothing()
    {
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        Access::remoteOtgVersion(w) = QStringLiteral("104");
        w.onReceiveHIDdata(versionReply(11, 1, 2, 3));
        w.onReceiveHIDdata(versionReply(16, 1, 0, 5));
        QCOMPARE(shown.count(), 0);
        Access::remoteOtgVersion(w).clear();
        w.onReceiveHIDdata(versionReply(16, 1, 0, 5));
        QCOMPARE(shown.count(), 1);
    }

    void setDeviceModelWithTheSameModelDoesNothing()
    {
        plug(0x000E, registers(1, 2, 3, 1, 0, 5));
        FirmwareUpgradeWidget w;
        QSignalSpy shown(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), kLong);
        QTest::qWait(100);
        const int writes = int(SimHid::instance().writeLog().size());
        w.setDeviceModel(Flashkit::R2);
        QTest::qWait(400);
        QCOMPARE(int(SimHid::instance().writeLog().size()), writes);
        QCOMPARE(Access::devicePcVersion(w), QStringLiteral("1.2.3"));
    }

    void setDeviceModelDuringAnUpgradeOnlyChangesTheModel()
    {
        FirmwareUpgradeWidget w;
        Access::isUpgrading(w) = true;
        Access::upgradePlan(w) = 3;
        Access::remotePcVersion(w) = QStringLiteral("1.2.0");
        w.setDeviceModel(Flashkit::R1);
        QCOMPARE(int(Access::deviceModel(w)), int(Flashkit::R1));
        QCOMPARE(Access::upgradePlan(w), 3);
        QCOMPARE(Access::remotePcVersion(w), QStringLiteral("1.2.0"));
    }

    void setDeviceModelResetsAndSwitchesTheAnimation()
    {
        FirmwareUpgradeWidget w;
        Access::remotePcVersion(w) = QStringLiteral("1.2.0");
        Access::upgradePlan(w) = 1;
        Access::failureRetryState(w) = true;
        int otgSignals = 0;
        connect(&w, &FirmwareUpgradeWidget::r2otgConnected, &w, [&] { ++otgSignals; });
        w.setDeviceModel(Flashkit::R1);
        QCOMPARE(Access::remotePcVersion(w), QString());
        QCOMPARE(Access::upgradePlan(w), 0);
        QVERIFY(!Access::failureRetryState(w));
        QVERIFY(Access::movie(w)->fileName().endsWith(QStringLiteral("/pc.gif")));
        emit w.r2otgConnected();
        QCOMPARE(otgSignals, 0); // every connection of it was removed
    }

    void otgPhaseSignalsTheOtgDeviceAndConnectsNothing()
    {
        FirmwareUpgradeWidget w;
        Access::isUpgrading(w) = true;
        Access::upgradePlan(w) = 3;
        Access::pcUpgradeCompleted(w) = true;
        QSignalSpy otg(&w, &FirmwareUpgradeWidget::r2otgConnected);
        w.ConnectingR2({QStringLiteral("IOService:/a"), QStringLiteral("IOService:/b")}, {0x000E, 0x0065});
        QCOMPARE(otg.count(), 1);
        QCOMPARE(Access::lastDetectedOtgPid(w), 0x0065);
        w.ConnectingR2({QStringLiteral("IOService:/a")}, {0x000E});
        QCOMPARE(otg.count(), 1);
        QTest::qWait(100);
        QVERIFY(!hid()->getConnected());
    }
};

TB_TEST_MAIN(TestFirmwareDetection)
#include "tst_firmwaredetection.moc"
