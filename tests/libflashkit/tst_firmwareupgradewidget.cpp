/*
 * Checks the firmware dialog from outside and inside: child widgets are looked up by object name,
 * private state is set through Access, and Qt events are sent by hand. The table-driven tests
 * build a new dialog for each row, bring it to a state with enter(), then switch the language and
 * compare texts or positions with fixed values. Language, settings and the simulated HID device
 * outlive a single dialog, so init() and cleanup() set them around each test. The last tests cover
 * the dialog's lifetime: which file construction removes, and how destruction ends a running
 * process and treats events still pending.
 */
#include "TestMain.h"

#include "FlashkitFixture.h"

#include "ClickableProgressBar.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QImageReader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace fktest;

namespace {

// The states a text can be seen in.
enum class State { Idle, OtgPhase, Upgrading, Failure, R1Idle, R1OtgPhase };

} // namespace

// Lets State travel in a QVariant, which addColumn and QFETCH need. The macro must stand at global
// scope, so the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(State)

namespace {

// Puts a dialog into a state by writing its private fields or calling the screen's own method. The
// fields alone change nothing on screen; the retranslateUI() at the end makes the labels pick
// their texts again from the new state.
void enter(FirmwareUpgradeWidget& w, State state)
{
    switch (state) {
    case State::Idle:
        break;
    case State::OtgPhase:
        // Plan 2 is what selects the OTG wording in detectLb and guideLb; the model set beside it
        // in R1OtgPhase then decides which OTG guide appears.
        Access::upgradePlan(w) = 2;
        break;
    // upgradingLb shares one label between two texts: the request to connect the cable while this
    // flag is set, and the warning not to turn the device off once it is cleared.
    case State::Upgrading:
        Access::isWaitingForUSB(w) = false;
        break;
    case State::Failure:
        Access::showUpgradeFailureUI(w);
        break;
    case State::R1Idle:
        w.setDeviceModel(Flashkit::R1);
        break;
    case State::R1OtgPhase:
        w.setDeviceModel(Flashkit::R1);
        Access::upgradePlan(w) = 2;
        break;
    }
    Access::retranslateUI(w);
}

// A missing label gives a marker text instead of a null access, so the comparison fails with the
// name that was not found.
QString textOf(FirmwareUpgradeWidget& w, const QString& name)
{
    if (auto* label = w.findChild<QLabel*>(name))
        return label->text();
    return QStringLiteral("<no label %1>").arg(name);
}

// Builds a mouse event at a point local to w. The global position is worked out from where the
// window stands now, so an event must be made after any move that should count.
QMouseEvent mouse(QEvent::Type type, QWidget& w, const QPoint& local, Qt::MouseButton button)
{
    // Qt reports the buttons held after the event, so a release of the only button carries none,
    // while a press includes the button itself.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    return QMouseEvent(type, QPointF(local), QPointF(w.mapToGlobal(local)), button, buttons, Qt::NoModifier);
}

} // namespace

class TestFirmwareUpgradeWidget : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: nothing has set a language yet.
    void languageIsChineseBeforeAnyChoice() { QCOMPARE(Flashkit::getCurrentLanguage(), Flashkit::Chinese); }

    void initTestCase() { useTestSettings(); }
    // Runs before each test function and also before each data row, so no row sees device state
    // left by the row before.
    void init()
    {
        useTestSettings();
        tbhid::SimHid::instance().reset();
    }
    // Runs even when a check has failed and left the test early. Without it a test that ends in
    // English would hand that language to the next one, whose first comparisons expect Chinese.
    void cleanup() { Flashkit::setLanguage(Flashkit::Chinese); }

    void windowAsTheHostExpects()
    {
        FirmwareUpgradeWidget w;
        // The window type shares the flags value with the hints. Masking it off leaves the hints
        // alone, which must be the frameless one and nothing else; isWindow() then covers the
        // type.
        QCOMPARE(w.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
        QVERIFY(w.isWindow());
        QCOMPARE(w.size(), QSize(472, 418));
        // Equal minimum and maximum sizes are what makes the size fixed.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        QCOMPARE(w.objectName(), QStringLiteral("FirmwareUpgradeWidget"));
        QCOMPARE(w.windowTitle(), QStringLiteral("固件升级"));
        QVERIFY(w.styleSheet().contains(QStringLiteral("background-color: rgba(31, 32, 40, 1)")));
        QVERIFY(!w.isVisible());
        // The first look: the version card with "--" and nothing about an upgrade.
        QCOMPARE(textOf(w, "curVerLb"), QStringLiteral("--"));
        QCOMPARE(w.findChild<QTextEdit*>("notesEdit")->toPlainText(), QStringLiteral("--"));
        // The dialog has not been shown, so isVisible() would be false for every child.
        // isVisibleTo(&w) tells whether the label would appear once the dialog does.
        QVERIFY(!w.findChild<QLabel*>("tooLowLb")->isVisibleTo(&w));
        QVERIFY(!w.findChild<QLabel*>("tipMoiveLb")->isVisibleTo(&w));
        QVERIFY(w.findChild<QLabel*>("verCompLb")->isVisibleTo(&w));
        QCOMPARE(w.findChild<ClickableProgressBar*>("progressBar")->geometry(), QRect(32, 346, 408, 48));
    }

    void artworkAndTranslationAreResources()
    {
        // A pixmap is null both when the resource is missing and when it cannot be decoded; the
        // file name is passed along as the failure message.
        for (const char* png : {"blue_rect", "book", "rocket", "green_circle", "check_mark", "close", "close_h",
                                "exclamation_mark", "waitting"})
            QVERIFY2(!QPixmap(QStringLiteral(":/new/prefix1/image/%1.png").arg(png)).isNull(), png);
        for (const char* gif : {"pc", "dc5v_pc", "pc_otg", "dc5v_otg"}) {
            QImageReader reader(QStringLiteral(":/new/prefix1/image/%1.gif").arg(gif));
            QCOMPARE(reader.imageCount(), 2);
            // Each read() moves the reader on by one frame, so the size and the delay are checked
            // frame by frame, in that order.
            for (int frame = 0; frame < 2; ++frame) {
                QCOMPARE(reader.read().size(), QSize(1224, 384));
                QCOMPARE(reader.nextImageDelay(), 1000);
            }
        }
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/TONEBENCH/Translate/Flashkit_en.qm")));
    }

    void textsInBothLanguages_data()
    {
        // A row names the state to enter, the label to read and its text in both languages. Labels
        // whose text depends on the state, such as buttonTextLb, detectLb and guideLb, appear in
        // several rows.
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        const State idle = State::Idle;
        QTest::newRow("title") << idle << "titleLb" << "固件升级" << "Firmware Update";
        QTest::newRow("new version") << idle << "newVerTitleLb" << "新版本" << "New Version";
        QTest::newRow("current version") << idle << "curVerTitleLb" << "当前版本" << "Current Version";
        QTest::newRow("what's new") << idle << "whatsNewLb" << "新版概述" << "What's New";
        // The English text breaks into two lines, which is why englishLayout expects this label to
        // grow from 21 to 42 pixels in height and to start 10 pixels higher.
        QTest::newRow("up to date") << idle << "upToDateLb" << "无新版固件" << "Firmware is up to \ndate";
        QTest::newRow("update now") << idle << "buttonTextLb" << "立即升级" << "Update Now";
        QTest::newRow("too low") << idle << "tooLowLb" << "固件版本过低，无法升级" << "Firmware version is too low to update.";
        QTest::newRow("offline tool") << idle << "offlineToolLb" << "需使用离线升级工具进行更新，" << "Update requires offline tool. ";
        QTest::newRow("waiting") << idle << "upgradingLb" << "待USB线接入图示口..." << "Connect to the indicated USB ports. ";
        QTest::newRow("upgrading") << State::Upgrading << "upgradingLb" << "升级中，请勿关闭设备..."
                                   << "Updating... Do not turn off the device.";
        QTest::newRow("completed") << idle << "completeLb" << "升级完成" << "Update Completed";
        QTest::newRow("failed") << idle << "failTextLb" << "升级失败！请拔插设备后重新开始升级"
                                << "Update failed. Please replug the device and try again.";
        QTest::newRow("retry") << State::Failure << "buttonTextLb" << "我已拔插设备，重新升级"
                               << "I've replugged the device. Restart update.";
        QTest::newRow("detect usb") << idle << "detectLb" << "正在检测USB接入..." << "Detecting USB connection...";
        QTest::newRow("detect otg") << State::OtgPhase << "detectLb" << "正在检测OTG接入..." << "Detecting OTG connection...";
        QTest::newRow("R1 usb guide")
            << State::R1Idle << "guideLb" << "请使用USB线连接图示USB口和电脑，\n接入后自动完成升级。"
            << "Please use a USB cable to connect the illustrated \nUSB port to the computer. The upgrade will be\n "
               "completed automatically upon connection.";
        QTest::newRow("R2 usb guide")
            << idle << "guideLb" << "请使用配件附带USB线接入图示DC-5V和USB-C口，\n开始固件升级。"
            << "To start the firmware update, use the provided USB\n cables to connect the DC-5V and USB-C ports as\nshown.";
        QTest::newRow("R1 otg guide")
            << State::R1OtgPhase << "guideLb" << "请使用配件附带的USB线，接入并保持USB-C和OTG口\n与电脑的连接。"
            << "Please use the USB cable provided with the \naccessory to connect and maintain the connection\n "
               "between the USB-C and OTG port to the computer.";
        QTest::newRow("R2 otg guide")
            << State::OtgPhase << "guideLb" << "请使用配件附带USB线接入图示DC-5V和OTG口,\n继续完成升级。"
            << "To continue and complete the update, use the provided\nUSB cables to connect the DC-5V and OTG ports as\nshown.";
    }
    void textsInBothLanguages()
    {
        QFETCH(State, state);
        QFETCH(QString, widget);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        FirmwareUpgradeWidget w;
        enter(w, state);
        QCOMPARE(textOf(w, widget), chinese);
        // The dialog is already open and enter() is not called again, so the switch itself must
        // refresh the texts and still respect the state. Going back to Chinese shows that nothing
        // of the English text sticks.
        Flashkit::setLanguage(Flashkit::English);
        QCOMPARE(textOf(w, widget), english);
        Flashkit::setLanguage(Flashkit::Chinese);
        QCOMPARE(textOf(w, widget), chinese);
    }

    void linkTextInBothLanguages()
    {
        FirmwareUpgradeWidget w;
        // text() returns the label's markup, not what is drawn, so the arrows appear in their
        // escaped form.
        QVERIFY(textOf(w, "downloadLinkLb").contains(QStringLiteral(">前往官网下载&gt;&gt;</a>")));
        Flashkit::setLanguage(Flashkit::English);
        QVERIFY(textOf(w, "downloadLinkLb").contains(QStringLiteral(">Download&gt;&gt;</a>")));
    }

    void englishLayout_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QRect>("chinese");
        QTest::addColumn<QRect>("english");
        // Positions are relative to each widget's parent. Some icon and text pairs stay centred as
        // the text grows: checkLb and completeLb span 156 to 252 in Chinese and 117 to 291 in
        // English, which over a width of 408 leaves equal margins of 156 and of 117.
        QTest::newRow("newVerTitleLb") << "newVerTitleLb" << QRect(24, 16, 42, 19) << QRect(24, 16, 130, 19);
        QTest::newRow("curVerTitleLb") << "curVerTitleLb" << QRect(207, 16, 56, 19) << QRect(207, 16, 150, 19);
        QTest::newRow("whatsNewLb") << "whatsNewLb" << QRect(60, 159, 64, 21) << QRect(60, 159, 180, 21);
        QTest::newRow("upToDateLb") << "upToDateLb" << QRect(24, 29, 150, 21) << QRect(24, 19, 150, 42);
        QTest::newRow("rocketLb") << "rocketLb" << QRect(158, 14, 20, 20) << QRect(142, 14, 20, 20);
        QTest::newRow("buttonTextLb") << "buttonTextLb" << QRect(172, 13, 64, 21) << QRect(156, 13, 105, 21);
        QTest::newRow("checkLb") << "checkLb" << QRect(156, 12, 24, 24) << QRect(117, 12, 24, 24);
        QTest::newRow("completeLb") << "completeLb" << QRect(188, 13, 64, 21) << QRect(149, 13, 142, 21);
        QTest::newRow("failIconLb") << "failIconLb" << QRect(95, 317, 24, 24) << QRect(32, 317, 24, 24);
        QTest::newRow("failTextLb") << "failTextLb" << QRect(122, 319, 256, 19) << QRect(58, 319, 364, 19);
        QTest::newRow("waitIconLb") << "waitIconLb" << QRect(108, 12, 24, 24) << QRect(51, 12, 24, 24);
        QTest::newRow("upgradingLb") << "upgradingLb" << QRect(140, 13, 159, 21) << QRect(83, 13, 290, 21);
    }
    void englishLayout()
    {
        QFETCH(QString, widget);
        QFETCH(QRect, chinese);
        QFETCH(QRect, english);
        FirmwareUpgradeWidget w;
        // Relies on cleanup() having restored Chinese, since the dialog takes its first layout
        // from the current language.
        QCOMPARE(w.findChild<QWidget*>(widget)->geometry(), chinese);
        Flashkit::setLanguage(Flashkit::English);
        QCOMPARE(w.findChild<QWidget*>(widget)->geometry(), english);
    }

    void titleIsNeverCut()
    {
        FirmwareUpgradeWidget w;
        auto* title = w.findChild<QLabel*>("titleLb");
        QCOMPARE(title->pos(), QPoint(24, 16));
        QVERIFY(title->width() >= 130);
        Flashkit::setLanguage(Flashkit::English);
        QVERIFY(title->width() >= 130);
        // The size hint is the room the text asks for, so this holds whatever font the machine
        // supplies, unlike the fixed 130.
        QVERIFY(title->width() >= title->sizeHint().width());
    }

    void missingTranslationKeepsChineseTextsInEnglishLayout()
    {
        // The path is replaced before the dialog exists and before the switch to English, so no
        // attempt to load the translation can find a file.
        FlashkitConfig::current().translationFile = QStringLiteral(":/TONEBENCH/Translate/missing.qm");
        FirmwareUpgradeWidget w;
        // Must come before the call that warns. It also makes the test fail if the warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load the English translation"));
        Flashkit::setLanguage(static_cast<Flashkit::Language>(2)); // any non-zero value is English
        QCOMPARE(int(Flashkit::getCurrentLanguage()), 2);
        // Texts need the translation, but geometry and font family follow the language value
        // alone: the label keeps its Chinese text and still widens from 42 to 130.
        QCOMPARE(textOf(w, "newVerTitleLb"), QStringLiteral("新版本"));
        QCOMPARE(w.findChild<QLabel*>("newVerTitleLb")->geometry(), QRect(24, 16, 130, 19));
        QCOMPARE(w.findChild<QLabel*>("failTextLb")->geometry(), QRect(58, 319, 364, 19));
        QVERIFY(w.findChild<QLabel*>("newVerLb")->styleSheet().contains(QStringLiteral("\"Segoe UI\"")));
        QVERIFY(w.findChild<QLabel*>("tooLowLb")->styleSheet().contains(QStringLiteral("\"Segoe UI\"")));
    }

    void languageChangeOnTheFailureScreenKeepsTheRetryText()
    {
        FirmwareUpgradeWidget w;
        // The failure screen comes first and the language second, the order in which a refresh
        // could put back the ordinary button text and its narrower place.
        Access::showUpgradeFailureUI(w);
        Flashkit::setLanguage(Flashkit::English);
        auto* text = w.findChild<QLabel*>("buttonTextLb");
        QCOMPARE(text->text(), QStringLiteral("I've replugged the device. Restart update."));
        // The retry text has its own place in each language. Over a width of 408, x 46 and width
        // 317 leave 45 on the right; in Chinese, 116 and 176 leave 116 on both sides.
        QCOMPARE(text->geometry(), QRect(46, 13, 317, 21));
        QVERIFY(text->styleSheet().contains(QStringLiteral("\"Segoe UI\"")));
        // The font family changes with the language by way of the style sheet, and the retry
        // colour must survive that change.
        QVERIFY(text->styleSheet().contains(QStringLiteral("rgba(47,212,179,1)")));
        Flashkit::setLanguage(Flashkit::Chinese);
        QCOMPARE(text->geometry(), QRect(116, 13, 176, 21));
        QVERIFY(text->styleSheet().contains(QStringLiteral("\"Microsoft YaHei\"")));
    }

    void titleBarDrag_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("moveBy");
        QTest::addColumn<QPoint>("expectedShift");
        QTest::newRow("title bar drags") << QPoint(100, 20) << QPoint(30, 40) << QPoint(30, 40);
        // The last row of pixels expected to drag. The press position decides, not where the
        // pointer goes later.
        QTest::newRow("just above y 40 drags") << QPoint(300, 39) << QPoint(-10, 5) << QPoint(-10, 5);
        QTest::newRow("below y 40 never drags") << QPoint(100, 60) << QPoint(30, 40) << QPoint(0, 0);
    }
    void titleBarDrag()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, moveBy);
        QFETCH(QPoint, expectedShift);
        FirmwareUpgradeWidget w;
        w.move(100, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Read after the window is exposed, because a window system may place it elsewhere than
        // asked. The later checks compare shifts from here, not absolute positions.
        const QPoint start = w.pos();
        auto pressEvent = mouse(QEvent::MouseButtonPress, w, press, Qt::LeftButton);
        QCoreApplication::sendEvent(&w, &pressEvent);
        // The target is fixed in screen coordinates before the window moves. For the first row the
        // press at (100, 20) plus (30, 40) gives a point at start + (130, 60), and the window has
        // to follow by (30, 40).
        const QPoint global = w.mapToGlobal(press) + moveBy;
        // A move event is caused by no button, so the left one appears only among the buttons
        // held.
        QMouseEvent moveEvent(QEvent::MouseMove, QPointF(w.mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &moveEvent);
        // Retries for a while, since a window system may apply a move late.
        QTRY_COMPARE(w.pos(), start + expectedShift);
        auto release = mouse(QEvent::MouseButtonRelease, w, w.mapFromGlobal(global), Qt::LeftButton);
        QCoreApplication::sendEvent(&w, &release);
        // After the release a move drags nothing.
        QMouseEvent after(QEvent::MouseMove, QPointF(10, 10), QPointF(w.mapToGlobal(QPoint(10, 10)) + QPoint(50, 50)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // The point (10, 10) lies within the rows that drag, so only the finished drag keeps the
        // window still; a drag still active would shift it.
        QCoreApplication::sendEvent(&w, &after);
        QCOMPARE(w.pos(), start + expectedShift);
    }

    void closeButtonHidesWithoutDragging()
    {
        FirmwareUpgradeWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint start = w.pos();
        auto* close = w.findChild<QPushButton*>("closeBtn");
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(12, 12));
        QTRY_VERIFY(!w.isVisible());
        // The button sits in a dialog that moves when dragged, so a click on it must not shift the
        // window before hiding it.
        QCOMPARE(w.pos(), start);
    }

    void linkUnderlinedWhileHovered()
    {
        FirmwareUpgradeWidget w;
        auto* link = w.findChild<QLabel*>("downloadLinkLb");
        QVERIFY(link->text().contains(QStringLiteral("text-decoration:none")));
        // Enter and leave events are made by hand, so the result does not depend on where the real
        // pointer is. sendEvent() delivers them at once and the text can be checked straight
        // after.
        QEnterEvent enterEvent(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(link, &enterEvent);
        QVERIFY(link->text().contains(QStringLiteral("text-decoration:underline")));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(link, &leave);
        QVERIFY(link->text().contains(QStringLiteral("text-decoration:none")));
        // Hovering rewrites the markup, so the address is checked after a full enter and leave to
        // show that it came through unchanged.
        QVERIFY(link->text().contains(
            QStringLiteral("href=\"https://update.example.test/limit/R1_R2%20Firmware%20Upgrade%20Tool.exe\"")));
    }

    void staleProgressFileIsRemovedAtConstruction()
    {
        const QString folder = QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
        QVERIFY(QDir().mkpath(folder));
        QFile progress(folder + QStringLiteral("/Firmware_bin.txt"));
        QVERIFY(progress.open(QIODevice::WriteOnly));
        progress.write("success 1\n");
        // Closing writes the buffered content out and releases the file before the dialog tries to
        // remove it.
        progress.close();
        // A neighbour in the same folder shows that only the progress file goes, not the folder or
        // its other content.
        QFile sibling(folder + QStringLiteral("/GlobalConfig.json"));
        QVERIFY(sibling.open(QIODevice::WriteOnly));
        sibling.close();

        FirmwareUpgradeWidget w;
        QVERIFY(!QFile::exists(progress.fileName()));
        QVERIFY(QFile::exists(sibling.fileName()));
    }

    void deletingTheDialogEndsTheTool_data()
    {
        // Each makes the file named by its first argument once it is set up.
        QTest::addColumn<QString>("script");
        // exec replaces the shell with sleep under the same process id, so the terminate signal
        // reaches sleep itself and no child is left behind.
        QTest::newRow("ends on terminate") << ": >\"$1\"; exec sleep 30";
        // The shell ignores the terminate signal and loops on builtins alone, so it never ends by
        // itself and only a kill stops it.
        QTest::newRow("killed when it ignores terminate") << "trap '' TERM; : >\"$1\"; while :; do :; done";
    }
    void deletingTheDialogEndsTheTool()
    {
        QFETCH(QString, script);
        const QString ready = QDir::temp().filePath(QStringLiteral("tool-ready"));
        // A file left by the previous row would satisfy the wait below before this row's script is
        // ready.
        QFile::remove(ready);
        auto w = std::make_unique<FirmwareUpgradeWidget>();
        // The test starts its script in the dialog's own process object, so deleting the dialog
        // has to deal with it as with the real tool.
        QProcess* tool = Access::process(*w);
        // With sh -c, the first argument after the script becomes $0, so the extra "sh" is needed
        // for the path to arrive as $1.
        tool->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), ready});
        QVERIFY(tool->waitForStarted(3000));
        // Taken while the process runs, since QProcess reports 0 once it has ended.
        const qint64 pid = tool->processId();
        QVERIFY(pid > 0);
        // The trap is in place, however long the shell took to start.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 60000);
        w.reset();
        // Signal 0 sends nothing and only asks whether the process exists. An ended process that
        // nobody has waited for would still be found, so ESRCH means it was also collected by the
        // time the destructor returned.
        QCOMPARE(::kill(pid_t(pid), 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    // The destructor lets pending events run; a device list that was already
    // on its way must not start a recovery in a dialog that is going away.
    void slotsRunByTheDestructorDoNothing()
    {
        // A plain pointer lets the test choose the moment of deletion, while the spies, which keep
        // their own records, can still be read afterwards.
        auto* w = new FirmwareUpgradeWidget;
        QSignalSpy bricked(w, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
        QSignalSpy destroyed(w, &QObject::destroyed);
        // Sent by the HID object while the dialog is still alive; the event loop is not run
        // between here and the delete.
        emit hid()->deviceListChanged({QStringLiteral("IOService:/stale/update-mode")}, {0x00FF});
        emit hid()->blockReceiveData(modeFlagReply(1));
        // Set up before the delete so that it is in place for a message box opened from within the
        // destructor.
        BoxCloser boxes;
        delete w;
        // Shows that the deletion ran to its end, so the zero counts below do not come from a
        // destructor that stopped early.
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(bricked.count(), 0);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(boxes.openBoxes(), 0);
    }
};

TB_TEST_MAIN(TestFirmwareUpgradeWidget)
#include "tst_firmwareupgradewidget.moc"
