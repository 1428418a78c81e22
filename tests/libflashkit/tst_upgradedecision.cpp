/*
 * Checks how the upgrade dialog turns the device's and the server's version numbers into a
 * decision, a screen and the links it opens. The comparison and the decision are tested on their
 * own first; then the dialog is fed versions through Access, and its labels, bar colours and
 * signals are read back. The dialogs are mostly never shown, so visibility is judged relative to
 * the window. Settings and the simulated HID layer are reset before each test and the language
 * after it, since they outlive a single dialog.
 */
#include "TestMain.h"

#include "FlashkitFixture.h"

#include "ClickableProgressBar.h"
#include "UpgradeDecision.h"
#include "networking_class.h"

#include <QSignalSpy>
#include <QTextEdit>

using namespace fktest;
using Flashkit::detail::UpgradeDecision;

namespace {

// The three pictures updateUIByUpgradeState() can settle on in the screens table: nothing newer,
// an upgrade on offer, or a device too old to be upgraded from here.
enum class Screen { NoNewFirmware, Available, Blocked };

// Grey also marks the bar that waits during a recovery, so colour alone does not identify the
// screen.
const QColor kGrey(48, 49, 60);
const QColor kBlue(87, 110, 246);
const QColor kRed(248, 74, 75);

// Uses isVisibleTo() because isVisible() is false for each child of a window that has not been
// shown. A name that is not found counts as not shown.
bool shown(FirmwareUpgradeWidget& w, const char* name)
{
    QWidget* widget = w.findChild<QWidget*>(QLatin1String(name));
    return widget && widget->isVisibleTo(&w);
}

ClickableProgressBar* bar(FirmwareUpgradeWidget& w)
{
    return w.findChild<ClickableProgressBar*>("progressBar");
}

// The label has to exist: unlike shown(), this does not check for null.
QString text(FirmwareUpgradeWidget& w, const char* name)
{
    return w.findChild<QLabel*>(QLatin1String(name))->text();
}

// Versions as the device and the server gave them, then the decision the
// dialog takes when the last device reply comes in.
void decide(FirmwareUpgradeWidget& w, const QString& devicePc, const QString& deviceOtg, const QString& remotePc,
            const QString& remoteOtg)
{
    Access::devicePcVersion(w) = devicePc;
    Access::deviceOtgVersion(w) = deviceOtg;
    Access::remotePcVersion(w) = remotePc;
    Access::remoteOtgVersion(w) = remoteOtg;
    // The order matters: the plan is worked out from the four versions set above and stored, and
    // only then does the screen update read it.
    Access::upgradePlan(w) = Access::decideUpgradePlan(w);
    Access::updateUIByUpgradeState(w);
}

} // namespace

// Lets the table carry Screen values through QVariant; it has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Screen)

class TestUpgradeDecision : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Puts test settings in place first, so that a changed server address from an earlier test
        // is not seen by the next dialog.
        useTestSettings();
        tbhid::SimHid::instance().reset();
    }
    // The language applies to the whole process. Qt Test calls cleanup() after a failed test as
    // well, so an English test cannot leak into those that expect Chinese texts.
    void cleanup() { Flashkit::setLanguage(Flashkit::Chinese); }

    // Versions are compared field by field from the left, as numbers. The result is -1, 0 or 1,
    // seen from the first version.
    void compareVersion_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing field counts 0") << "1.2" << "1.2.0" << 0;
        // The second fields decide, 10 against 9. Compared as text, "10" would come before "9" and
        // the result would be reversed.
        QTest::newRow("fields are numbers, not text") << "1.10.0" << "1.9.9" << 1;
        QTest::newRow("a non-number counts 0") << "1.x" << "1.0" << 0;
        QTest::newRow("older patch") << "1.1.0" << "1.1.1" << -1;
        QTest::newRow("empty is older than anything") << "" << "1" << -1;
        // The empty middle field stays in place and counts 0, giving 1, 0, 2. If it were dropped,
        // "1..2" would become 1.2 and count as newer than 1.0.2.
        QTest::newRow("empty field kept") << "1..2" << "1.0.2" << 0;
        QTest::newRow("first difference decides") << "2.0" << "1.9.9" << 1;
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << 0;
    }
    void compareVersion()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(Access::compareVersion(a, b), expected);
        // Swapping the arguments has to flip the sign, so each row covers both directions.
        QCOMPARE(Access::compareVersion(b, a), -expected);
    }

    // The plan is a sum: 1 for the PC side, 2 for the OTG side, 3 for both, 0 for nothing to do.
    // The display version follows the PC side, and "needed" is true exactly when the plan is not
    // 0.
    void decisionTable_data()
    {
        QTest::addColumn<QString>("devicePc");
        QTest::addColumn<QString>("deviceOtg");
        QTest::addColumn<QString>("remotePc");
        QTest::addColumn<QString>("remoteOtg");
        QTest::addColumn<int>("plan");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("needed");
        QTest::newRow("versions equal") << "1.2.0" << "1.1.5" << "1.2.0" << "1.1.5" << 0 << "1.2.0" << false;
        QTest::newRow("PC older") << "1.1.5" << "1.1.5" << "1.2.0" << "1.1.5" << 1 << "1.2.0" << true;
        // The PC sides are equal, so only the OTG side counts and the plan is 2, yet the version
        // displayed is still the PC one.
        QTest::newRow("OTG older only") << "1.2.0" << "1.0.0" << "1.2.0" << "1.1.0" << 2 << "1.2.0" << true;
        QTest::newRow("both older") << "1.1.0" << "1.1.0" << "1.2.0" << "1.2.0" << 3 << "1.2.0" << true;
        // The device is ahead, so its own 1.3.0 is displayed and no downgrade is offered.
        QTest::newRow("device newer") << "1.3.0" << "1.2.0" << "1.2.0" << "1.1.5" << 0 << "1.3.0" << false;
        // "104" has to be recognised before comparing. Read as a version, its first field 104
        // would beat 1 and an upgrade would be offered.
        QTest::newRow("server named no version") << "1.2.0" << "1.1.0" << "104" << "104" << 0 << "1.2.0" << false;
        // The two sides are judged separately: with no PC version from the server the OTG upgrade
        // still stands, plan 2, and the display falls back to the device's 1.0.0.
        QTest::newRow("server unreachable, PC side only") << "1.0.0" << "1.0.0" << "104" << "1.2.0" << 2 << "1.0.0"
                                                          << true;
        QTest::newRow("server not asked") << "1.2.0" << "1.1.0" << "" << "" << 0 << "1.2.0" << false;
        // An empty device version compares as older than 1.3.0, but here it means not read, so no
        // upgrade may follow from it.
        QTest::newRow("device not read") << "" << "" << "1.3.0" << "" << 0 << "1.3.0" << false;
    }
    void decisionTable()
    {
        QFETCH(QString, devicePc);
        QFETCH(QString, deviceOtg);
        QFETCH(QString, remotePc);
        QFETCH(QString, remoteOtg);
        QFETCH(int, plan);
        QFETCH(QString, display);
        QFETCH(bool, needed);
        // The bare rule first, without a dialog, so a failure here points to the decision and not
        // to the user interface.
        const UpgradeDecision d = UpgradeDecision::decide(devicePc, deviceOtg, remotePc, remoteOtg);
        QCOMPARE(d.plan, plan);
        QCOMPARE(d.displayVersion, display);
        QCOMPARE(d.upgradeNeeded, needed);

        // The dialog reports the same to the host.
        FirmwareUpgradeWidget w;
        // Connected before decideUpgradePlan() runs, because that call itself emits the message,
        // and does so once.
        QSignalSpy message(&w, &FirmwareUpgradeWidget::upgradeDisplayMsg);
        Access::devicePcVersion(w) = devicePc;
        Access::deviceOtgVersion(w) = deviceOtg;
        Access::remotePcVersion(w) = remotePc;
        Access::remoteOtgVersion(w) = remoteOtg;
        QCOMPARE(Access::decideUpgradePlan(w), plan);
        QCOMPARE(message.count(), 1);
        QCOMPARE(message.first().at(0).toString(), display);
        QCOMPARE(message.first().at(1).toBool(), needed);
    }

    // Each row gives four versions and the recovery flag and names the expected screen. The last
    // column is the text of the new-version label, which is filled even where the label is hidden.
    void screens_data()
    {
        QTest::addColumn<QString>("devicePc");
        QTest::addColumn<QString>("deviceOtg");
        QTest::addColumn<QString>("remotePc");
        QTest::addColumn<QString>("remoteOtg");
        QTest::addColumn<bool>("recovering");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("newVersion");
        QTest::newRow("versions equal") << "1.2.0" << "1.1.5" << "1.2.0" << "1.1.5" << false << Screen::NoNewFirmware
                                        << "V1.2.0";
        QTest::newRow("device older") << "1.1.5" << "1.1.5" << "1.2.0" << "1.1.5" << false << Screen::Available
                                      << "V1.2.0";
        // The label holds the server's 1.2.0 although the device has 1.3.0; this differs from the
        // display version in the decision, which would be 1.3.0.
        QTest::newRow("device newer") << "1.3.0" << "1.1.5" << "1.2.0" << "1.1.5" << false << Screen::NoNewFirmware
                                      << "V1.2.0";
        QTest::newRow("server named no version") << "1.1.5" << "1.1.5" << "104" << "104" << false
                                                 << Screen::NoNewFirmware << "--";
        // Together with the row for 1.1.1 this pins the limit of the PC side: 1.1.0 is blocked,
        // 1.1.1 is not.
        QTest::newRow("PC firmware too old") << "1.1.0" << "1.1.5" << "1.2.0" << "1.1.5" << false << Screen::Blocked
                                             << "V1.2.0";
        // The OTG side can block on its own: the PC versions are equal, but 1.0.9 is too old.
        QTest::newRow("OTG firmware too old") << "1.2.0" << "1.0.9" << "1.2.0" << "1.1.5" << false << Screen::Blocked
                                              << "V1.2.0";
        QTest::newRow("1.1.1 is not too old") << "1.1.1" << "1.1.5" << "1.2.0" << "1.1.5" << false
                                              << Screen::Available << "V1.2.0";
        // The same versions as in the blocked row. During a recovery the upgrade has to stay on
        // offer, since it is what brings the device back.
        QTest::newRow("never blocked while recovering") << "1.1.0" << "1.1.5" << "1.2.0" << "1.1.5" << true
                                                        << Screen::Available << "V1.2.0";
    }
    void screens()
    {
        QFETCH(QString, devicePc);
        QFETCH(QString, deviceOtg);
        QFETCH(QString, remotePc);
        QFETCH(QString, remoteOtg);
        QFETCH(bool, recovering);
        QFETCH(Screen, screen);
        QFETCH(QString, newVersion);
        FirmwareUpgradeWidget w;
        // Set before decide(), because the screen update reads the flag when it chooses between
        // blocked and available.
        Access::autoRecoverRunning(w) = recovering;
        decide(w, devicePc, deviceOtg, remotePc, remoteOtg);

        // Checked ahead of the switch since the text does not depend on whether the label is
        // visible on this screen.
        QCOMPARE(text(w, "newVerLb"), newVersion);
        QCOMPARE(text(w, "curVerLb"), QStringLiteral("V") + devicePc);
        switch (screen) {
        case Screen::NoNewFirmware:
            QVERIFY(shown(w, "upToDateLb"));
            QVERIFY(!shown(w, "newVerLb"));
            QVERIFY(!shown(w, "tooLowLb"));
            QVERIFY(!shown(w, "offlineToolLb"));
            QVERIFY(shown(w, "buttonTextLb"));
            QCOMPARE(bar(w)->backgroundColor(), kGrey);
            QCOMPARE(w.findChild<QLabel*>("buttonTextLb")->geometry(), QRect(172, 13, 64, 21));
            // With nothing to install, the notes show the placeholder and not the server's text.
            QCOMPARE(w.findChild<QTextEdit*>("notesEdit")->toPlainText(), QStringLiteral("--"));
            break;
        case Screen::Available:
            QVERIFY(!shown(w, "upToDateLb"));
            QVERIFY(shown(w, "newVerLb"));
            QVERIFY(shown(w, "newVerDotLb"));
            QVERIFY(shown(w, "rocketLb"));
            QVERIFY(shown(w, "buttonTextLb"));
            QVERIFY(!shown(w, "tooLowLb"));
            QVERIFY(!shown(w, "offlineToolLb"));
            QCOMPARE(text(w, "buttonTextLb"), QStringLiteral("立即升级"));
            QCOMPARE(bar(w)->backgroundColor(), kBlue);
            QVERIFY(bar(w)->isClickable());
            QCOMPARE(bar(w)->borderWidth(), 0.0);
            break;
        case Screen::Blocked: {
            QVERIFY(shown(w, "tooLowLb"));
            QVERIFY(!shown(w, "buttonTextLb"));
            QVERIFY(!shown(w, "rocketLb"));
            QVERIFY(shown(w, "newVerLb"));
            QCOMPARE(bar(w)->backgroundColor(), kRed);
            // Red and not clickable go together: the way on from here is the offline row, not the
            // bar.
            QVERIFY(!bar(w)->isClickable());
            // The offline row stands centred over the 408-pixel column at x 32.
            auto* icon = w.findChild<QLabel*>("offlineIconLb");
            auto* tool = w.findChild<QLabel*>("offlineToolLb");
            auto* link = w.findChild<QLabel*>("downloadLinkLb");
            QVERIFY(icon->isVisibleTo(&w) && tool->isVisibleTo(&w) && link->isVisibleTo(&w));
            // Empty labels could satisfy the position checks below without being laid out, so both
            // have to have a width first.
            QVERIFY(tool->width() > 0 && link->width() > 0);
            // Icon and texts are centred as one row; 28 is the step from the icon's left edge to
            // the text. With widths 200 and 80 the row is 308 wide, 100 remain, and x0 = 50 + 32 =
            // 82, so the text starts at 110 and the link at 310.
            const int x0 = (408 - (tool->width() + 28 + link->width())) / 2 + 32;
            // Centres the icon on the text, taking 24 as its height: a text 30 high puts it 3
            // pixels lower, at y 322.
            QCOMPARE(icon->pos(), QPoint(x0, 319 + (tool->height() - 24) / 2));
            QCOMPARE(tool->pos(), QPoint(x0 + 28, 319));
            QCOMPARE(link->pos(), QPoint(x0 + 28 + tool->width(), 319));
            break;
        }
        }
    }

    void offlineRowFollowsTheLanguage()
    {
        FirmwareUpgradeWidget w;
        // Version 1.0.0 on both sides leads to the blocked screen, the one that shows the offline
        // row.
        decide(w, QStringLiteral("1.0.0"), QStringLiteral("1.0.0"), QStringLiteral("1.2.0"), QStringLiteral("1.2.0"));
        Flashkit::setLanguage(Flashkit::English);
        auto* tool = w.findChild<QLabel*>("offlineToolLb");
        auto* link = w.findChild<QLabel*>("downloadLinkLb");
        QCOMPARE(tool->text(), QStringLiteral("Update requires offline tool. "));
        // Computed from the widths after the switch. The English texts have other widths, so the
        // row has to be laid out again and not just relabelled.
        const int x0 = (408 - (tool->width() + 28 + link->width())) / 2 + 32;
        QCOMPARE(tool->pos(), QPoint(x0 + 28, 319));
        QCOMPARE(link->pos(), QPoint(x0 + 28 + tool->width(), 319));
    }

    // "104" is the client's word for "no version": a recovery that cannot
    // reach the server shows "--" on its version card.
    void unknownServerVersionShowsDashes()
    {
        FirmwareUpgradeWidget w;
        Access::autoRecoverRunning(w) = true;
        Access::remotePcVersion(w) = QStringLiteral("104");
        // Set directly, without decide(), because a recovery plans both sides without a version
        // from the server.
        Access::upgradePlan(w) = 3;
        Access::updateUIByUpgradeState(w);
        QVERIFY(shown(w, "newVerLb"));
        QCOMPARE(text(w, "newVerLb"), QStringLiteral("--"));
    }

    void failureScreenIsLeftAlone()
    {
        FirmwareUpgradeWidget w;
        Access::upgradePlan(w) = 3;
        // From here on the failure screen has to hold: the versions and the plan set below would
        // otherwise bring up the blocked screen, since 1.0.0 is too old.
        Access::showUpgradeFailureUI(w);
        Access::devicePcVersion(w) = QStringLiteral("1.0.0");
        Access::remotePcVersion(w) = QStringLiteral("1.2.0");
        Access::upgradePlan(w) = 1;
        Access::updateUIByUpgradeState(w);
        // These colours belong to none of the three regular screens, so they prove that the update
        // did not repaint the bar.
        QCOMPARE(bar(w)->backgroundColor(), QColor(35, 77, 75));
        QCOMPARE(bar(w)->borderColor(), QColor(47, 212, 179));
        QCOMPARE(text(w, "buttonTextLb"), QStringLiteral("我已拔插设备，重新升级"));
        QCOMPARE(text(w, "newVerLb"), QStringLiteral("--"));
        QVERIFY(!shown(w, "tooLowLb"));
    }

    void serverTextsStayPlainText()
    {
        FirmwareUpgradeWidget w;
        // A QLabel guesses the format by default and would render markup found in a text; plain
        // text has to be set on each of these.
        for (const char* name : {"newVerLb", "curVerLb", "upgradeProgDisPlay", "titleLb", "tooLowLb"})
            QCOMPARE(w.findChild<QLabel*>(QLatin1String(name))->textFormat(), Qt::PlainText);
        networking_class* net = networking_class::getInstance();
        // Markup with a local file address as notes: it has to appear letter by letter, neither
        // formatted nor loaded.
        net->m_remark = QStringLiteral("<img src=\"file:///etc/passwd\"><b>新</b>");
        // A plan other than 0 is needed, as the notes field shows "--" when there is nothing to
        // install.
        Access::upgradePlan(w) = 1;
        Access::retranslateUI(w);
        QCOMPARE(w.findChild<QTextEdit*>("notesEdit")->toPlainText(), net->m_remark);
        // The singleton outlives this test, so the notes are cleared for the tests that follow.
        net->m_remark.clear();
    }

    void barClickOpensTheOfflineToolPage_data()
    {
        QTest::addColumn<QString>("devicePc");
        QTest::addColumn<bool>("opens");
        QTest::newRow("available") << "1.1.5" << true;
        QTest::newRow("no new firmware") << "1.2.0" << true;
        QTest::newRow("blocked: not clickable") << "1.0.0" << false;
    }
    void barClickOpensTheOfflineToolPage()
    {
        QFETCH(QString, devicePc);
        QFETCH(bool, opens);
        // Has to exist before the click: it collects the addresses that would otherwise go to the
        // desktop's browser.
        UrlCatcher catcher;
        FirmwareUpgradeWidget w;
        QSignalSpy handedTheTool(&w, &FirmwareUpgradeWidget::offlineUpgradeToolOpened);
        // The OTG versions are equal, so the device's PC version alone picks the screen: 1.1.5
        // available, 1.2.0 nothing new, 1.0.0 blocked.
        decide(w, devicePc, QStringLiteral("1.1.5"), QStringLiteral("1.2.0"), QStringLiteral("1.1.5"));
        QTest::mouseClick(bar(w), Qt::LeftButton, {}, QPoint(20, 20));
        const QList<QUrl> expected{QUrl(QStringLiteral("https://update.example.test/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe"))};
        QCOMPARE(catcher.opened, opens ? expected : QList<QUrl>{});
        // The host learns that the firmware may change out of sight.
        QCOMPARE(handedTheTool.count(), opens ? 1 : 0);
    }

    void linkOpensTheSamePage()
    {
        UrlCatcher catcher;
        FirmwareUpgradeWidget w;
        QSignalSpy handedTheTool(&w, &FirmwareUpgradeWidget::offlineUpgradeToolOpened);
        auto* link = w.findChild<QLabel*>("downloadLinkLb");
        // The address inside the link is a foreign one on purpose: the dialog has to ignore it and
        // open the page built from its own configuration.
        emit link->linkActivated(QStringLiteral("https://elsewhere.example/"));
        QCOMPARE(catcher.opened,
                 QList<QUrl>{QUrl(QStringLiteral("https://update.example.test/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe"))});
        QCOMPARE(handedTheTool.count(), 1);
    }

    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://update.example.test" << true;
        QTest::newRow("http") << "http://update.example.test" << true;
        QTest::newRow("file") << "file:///usr/bin" << false;
        QTest::newRow("other scheme") << "smb://update.example.test/share" << false;
        QTest::newRow("no scheme") << "update.example.test" << false;
    }
    void onlyWebAddressesAreOpened()
    {
        QFETCH(QString, base);
        QFETCH(bool, opens);
        // Set before the dialog is created, so the address is in place whenever the dialog reads
        // it.
        FlashkitConfig::current().updateServerUrl = base;
        UrlCatcher catcher;
        FirmwareUpgradeWidget w;
        QSignalSpy handedTheTool(&w, &FirmwareUpgradeWidget::offlineUpgradeToolOpened);
        // Announced only for the refused rows, because Qt Test fails a test whose expected warning
        // does not come.
        if (!opens)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused to open"));
        QTest::mouseClick(bar(w), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(catcher.opened.size(), opens ? 1 : 0);
        // The signal depends on the page being opened: after a refusal the host must not believe
        // that the user was given the tool.
        QCOMPARE(handedTheTool.count(), opens ? 1 : 0);
    }

    // A device found in update mode starts the recovery: with the server out
    // of reach the version card shows "--" and the bar waits, greyed.
    void recoveryStartShowsTheVersionCard()
    {
        FirmwareUpgradeWidget w;
        QSignalSpy bricked(&w, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
        // The checks follow without running the event loop, so the signal, the plan and the screen
        // all have to be in place when this call returns.
        w.ConnectingR2({QStringLiteral("IOService:/update-mode")}, {0x00FF});
        QCOMPARE(bricked.count(), 1);
        QVERIFY(w.isVisible());
        QCOMPARE(Access::upgradePlan(w), 3);
        QCOMPARE(Access::remotePcVersion(w), QStringLiteral("104"));
        QVERIFY(shown(w, "newVerLb"));
        QCOMPARE(text(w, "newVerLb"), QStringLiteral("--"));
        QCOMPARE(bar(w)->backgroundColor(), kGrey);
        // Tells the waiting bar from the equally grey one for no new firmware, which does open the
        // tool page when clicked.
        QVERIFY(!bar(w)->isClickable());
        QVERIFY(!shown(w, "buttonTextLb"));
        QVERIFY(!shown(w, "rocketLb"));
    }

    void serverAddressesOfTheModels()
    {
        // The base address comes from the configuration; the dialog adds the path, the project
        // name and the file number for the model.
        FlashkitConfig::current().firmwareServerUrl = QStringLiteral("https://fw.example.test");
        FirmwareUpgradeWidget w;
        // The model has not been set yet, so these five checks also fix R2 as the default.
        QCOMPARE(Access::pcVersionUrl(w), QStringLiteral("https://fw.example.test/upinfo_test.aspx?proj_name=R2MCU"));
        QCOMPARE(Access::otgVersionUrl(w), QStringLiteral("https://fw.example.test/upinfo_test.aspx?proj_name=R2OTG"));
        QCOMPARE(Access::pcFirmwareDownloadUrl(w), QStringLiteral("https://fw.example.test/dnfile_test.aspx?f_sn=155"));
        QCOMPARE(Access::otgFirmwareDownloadUrl(w), QStringLiteral("https://fw.example.test/dnfile_test.aspx?f_sn=156"));
        QCOMPARE(Access::firmwareFilePrefix(w), QStringLiteral("R2"));
        // Changes the model of an existing dialog: names, file numbers and prefix all have to
        // follow, or one model would be offered the other's firmware.
        w.setDeviceModel(Flashkit::R1);
        QCOMPARE(Access::pcVersionUrl(w), QStringLiteral("https://fw.example.test/upinfo_test.aspx?proj_name=R1MCU"));
        QCOMPARE(Access::otgVersionUrl(w), QStringLiteral("https://fw.example.test/upinfo_test.aspx?proj_name=R1OTG"));
        QCOMPARE(Access::pcFirmwareDownloadUrl(w), QStringLiteral("https://fw.example.test/dnfile_test.aspx?f_sn=153"));
        QCOMPARE(Access::otgFirmwareDownloadUrl(w), QStringLiteral("https://fw.example.test/dnfile_test.aspx?f_sn=154"));
        QCOMPARE(Access::firmwareFilePrefix(w), QStringLiteral("R1"));
    }
};

TB_TEST_MAIN(TestUpgradeDecision)
#include "tst_upgradedecision.moc"
