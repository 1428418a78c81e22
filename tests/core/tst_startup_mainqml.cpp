// The main window shell: it loads without a QML warning, masks the window
// until a device is connected, dims the mixer in the DAW and mobile modes,
// routes the services' messages to its toast, and its shared helpers and
// controls behave as the views expect.
#include "AudioSessionModel.h"
#include "ChannelListModel.h"
#include "ConfigManager.h"
#include "LanguageManager.h"
#include "ResizeQmlWindow.h"
#include "ScanPathListModel.h"
#include "TestMain.h"
#include "VstCatalogListModel.h"
#include "VstListModel.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// Stands in for the service the QML knows as audioManager. An empty device name means that none is
// connected. The invokables do nothing but must exist, since calling a missing one from QML raises
// an error that would end up among the collected warnings.
class FakeAudioManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentDevice MEMBER m_device NOTIFY currentDeviceChanged)
    Q_PROPERTY(QString systemLanguage MEMBER m_language CONSTANT)

public:
    void setDevice(const QString& device)
    {
        // The member changes before the signal, because bindings read the property again while the
        // signal is being delivered. It is emitted even when the name is the same.
        m_device = device;
        emit currentDeviceChanged();
    }

    // The menu bar's audio modes.
    Q_INVOKABLE void clearRouteForDawMode() {}
    Q_INVOKABLE void reparseCachedDevicesJson() {}
    Q_INVOKABLE void setAudioProcessingEnabled(bool) {}

signals:
    void currentDeviceChanged();
    void delayTimeUpdated(float inputDelay, float outputDelay);
    void sendMessage(const QString& type, const QString& message);

private:
    QString m_device;
    QString m_language = QStringLiteral("en");
};

// Stands in for the container of the embedded widgets. Calls the tests care about are recorded in
// public members; the others are empty, so that the QML finds them. The signals let a test speak
// for the real container.
class FakeWidgetContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool soundPadVisible MEMBER m_soundPadVisible NOTIFY soundPadVisibleChanged)

public:
    // Keeps the calls in order, so a test can tell a single change from repeated or reversed ones.
    QList<bool> maskCalls;
    QList<int> closePopupCalls;
    int shutdowns = 0;

    void setPadVisible(bool visible)
    {
        m_soundPadVisible = visible;
        emit soundPadVisibleChanged();
    }

    Q_INVOKABLE void setSoundPadMaskVisible(bool visible) { maskCalls.append(visible); }
    Q_INVOKABLE void closeOtherPopups(int exceptType) { closePopupCalls.append(exceptType); }
    Q_INVOKABLE void shutdown() { ++shutdowns; }
    Q_INVOKABLE void setWidgetVisible(bool) {}
    // Leaves m_soundPadVisible alone, so this request from QML does not alter what a test chose
    // with setPadVisible(). The default argument lets QML call it with one value or two.
    Q_INVOKABLE void setSoundPadVisible(bool, bool = true) {}
    Q_INVOKABLE void initSoundPadWidget() { ++soundPadInits; }
    Q_INVOKABLE void initSettingWidget() {}
    Q_INVOKABLE void initUpgradeWidget() {}
    Q_INVOKABLE void setSettingVisible(bool) {}
    // Keeps the latest rectangle only; earlier ones, sent while the layout was settling, are
    // overwritten.
    Q_INVOKABLE void setSoundPadRect(int x, int y, int width, int height) { soundPadRect = QRect(x, y, width, height); }
    Q_INVOKABLE void forwardDragEnterToSoundPad(int, int) {}
    Q_INVOKABLE void forwardDragMoveToSoundPad(int, int) {}
    Q_INVOKABLE void forwardDropToSoundPad(const QList<QUrl>&, int, int) {}
    Q_INVOKABLE void forwardDragLeaveToSoundPad() {}
    // What the menu bar asks of the container on mode changes.
    Q_INVOKABLE void restoreSoundPadVisibleFromConfig() {}
    Q_INVOKABLE void onCloseOtgMonitor(bool) {}
    Q_INVOKABLE void onCloseMicMonitor(bool) {}
    // The developer window's.
    Q_INVOKABLE QStringList virtualDriverVersion() const { return {QStringLiteral("driver: 1.0")}; }
    Q_INVOKABLE QString debugIn1MusicName() const { return {}; }
    Q_INVOKABLE bool debugIn1ReplaceActive() const { return false; }
    Q_INVOKABLE QString debugIn1DecodingStatus() const { return {}; }

    int soundPadInits = 0;
    QRect soundPadRect;

signals:
    void soundPadVisibleChanged();
    void asioDelayTimeVisible(bool isVisible);
    void closeAllQmlPopups(int exceptType);
    void logsCollected(bool ok, const QString& path);
    void in1MusicStatusChanged(const QString& msg);
    void in1MusicFileChanged(const QString& fileName);

private:
    bool m_soundPadVisible = true;
};

// Stands in for appVersionManager. Some properties share a member: isRelease and isLanguageEnglish
// both read m_release and start out true, while showUpdateLayout and networkAvailable both read
// m_false. Changing one of these members changes both properties.
class FakeVersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRelease MEMBER m_release NOTIFY isReleaseChanged)
    // What the About window reads.
    Q_PROPERTY(bool showUpdateLayout MEMBER m_false CONSTANT)
    Q_PROPERTY(QString currentVersion MEMBER m_version CONSTANT)
    Q_PROPERTY(QString latestVersion MEMBER m_version CONSTANT)
    Q_PROPERTY(QString updateDescription MEMBER m_empty CONSTANT)
    Q_PROPERTY(bool isLanguageEnglish MEMBER m_release NOTIFY isLanguageEnglishChanged)
    Q_PROPERTY(bool networkAvailable MEMBER m_false CONSTANT)

public:
    Q_INVOKABLE void checkForUpdates() {}

signals:
    void isReleaseChanged();
    void isLanguageEnglishChanged();
    void downloadError(const QString& error);

private:
    bool m_release = true;
    bool m_false = false;
    QString m_version = QStringLiteral("1.2.8");
    QString m_empty;
};

} // namespace

// One window serves the whole run: initTestCase() builds the fakes, the engine and the window,
// init() puts the shared state back before every test and data row, and cleanupTestCase() takes it
// down. Tests drive the fakes or call QML functions by name, then read the QML items found by
// object name. Qt Test runs the slots in the order declared here, not the order of their
// definitions, so the load check comes first and the closing test last.
class TestStartupMainQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void loadsAsFramelessWindowWithoutWarnings();
    void deviceMaskFollowsDevice();
    void latencyOnlyWithADevice();
    void soundPadColumnPlacesTheWidget();
    void dawMaskByAudioMode_data();
    void dawMaskByAudioMode();
    void maskTextFollowsLanguage();
    void servicesReachTheToast();
    void mergeString_data();
    void mergeString();
    void toastRejectsUnknownKinds();
    void toastStaysUpAfterLatestMessage();
    void numericTextField_data();
    void numericTextField();
    void resizeZones_data();
    void resizeZones();
    void imageButtonClick_data();
    void imageButtonClick();
    void switchClickDoesNotToggle();
    void developerWindowIsMadeOnFirstUse();
    void windowsMadeOnFirstUseBelongToTheMainWindow_data();
    void windowsMadeOnFirstUseBelongToTheMainWindow();
    // Last: it closes the window.
    void closingShutsEmbeddedWidgets();

private:
    void loadWindow();
    QQuickItem* item(const char* name) const;
    QObject* toast() const;

    // The id that registration returns; mergeString() needs it to fetch the singleton from the
    // engine.
    int m_utilsType = -1;
    // QML gets these three by address, so they are members: they live until the test object is
    // destroyed, after cleanupTestCase() has deleted the engine.
    ChannelListModel m_hardware;
    ChannelListModel m_virtual;
    ChannelListModel m_output;
    QQmlApplicationEngine* m_engine = nullptr;
    FakeAudioManager* m_audio = nullptr;
    FakeWidgetContainer* m_container = nullptr;
    FakeVersionManager* m_version = nullptr;
    ResizeQmlWindow* m_resize = nullptr;
    LanguageManager* m_language = nullptr;
    QQuickWindow* m_window = nullptr;
    // Filled by the message handler and by the engine's warnings signal. It is cleared only before
    // loading, so a check late in the run also covers what earlier tests caused.
    QStringList m_warnings;
};

namespace {
// A Qt message handler is a plain function and carries no object, so it reaches the list through
// this pointer. Null means nothing is collected.
QStringList* g_warnings = nullptr;
QtMessageHandler g_previous = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug and info messages are not faults and stay out of the list; warnings and anything
    // graver go in.
    if (g_warnings && type != QtDebugMsg && type != QtInfoMsg)
        g_warnings->append(message);
    // Passes every message on, so the handler that was there before still sees it.
    // QTest::ignoreMessage() depends on that.
    g_previous(type, context, message);
}
} // namespace

void TestStartupMainQml::initTestCase()
{
    // The style is read when Qt Quick Controls is first loaded, so it has to be set before any
    // QML.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // The types and singletons must be registered before main.qml is loaded, because its imports
    // are resolved then.
    m_utilsType = qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/Utils.qml")), "Utils", 1, 0, "Utils");
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "HardwareModel", &m_hardware);
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "VirtualModel", &m_virtual);
    qmlRegisterSingletonInstance("Kelvo.Models", 1, 0, "OutputModel", &m_output);
    qmlRegisterType<VstListModel>("Kelvo.Models", 1, 0, "VstListModel");
    qmlRegisterType<ScanPathListModel>("Kelvo.Models", 1, 0, "ScanPathListModel");
    qmlRegisterType<VstCatalogListModel>("Kelvo.Models", 1, 0, "VstCatalogListModel");
    qmlRegisterType<AudioSessionModel>("Kelvo.Models", 1, 0, "AudioSessionModel");
    // If a check in loadWindow() fails, initTestCase() counts as failed and Qt Test skips the
    // tests, but still calls cleanupTestCase().
    loadWindow();
}

void TestStartupMainQml::loadWindow()
{
    m_warnings.clear();
    g_warnings = &m_warnings;
    // Installed before the objects are made, so warnings from their construction are caught as
    // well.
    g_previous = qInstallMessageHandler(captureWarnings);

    m_audio = new FakeAudioManager;
    m_container = new FakeWidgetContainer;
    m_version = new FakeVersionManager;
    m_resize = new ResizeQmlWindow;
    m_language = new LanguageManager;
    // Done before the QML loads, so its texts are already translated when they are first
    // evaluated.
    m_language->initialize();
    m_engine = new QQmlApplicationEngine;
    // The engine normally also prints its warnings, so one may be listed twice. That does no harm,
    // as the tests only ask whether the list, or what is left after filtering, is empty.
    connect(m_engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors)
            m_warnings.append(error.toString());
    });
    // The names are set before load(): a binding that ran earlier would not find them and would
    // raise a warning.
    QQmlContext* context = m_engine->rootContext();
    context->setContextProperty(QStringLiteral("audioManager"), m_audio);
    context->setContextProperty(QStringLiteral("configManager"), ConfigManager::instance());
    context->setContextProperty(QStringLiteral("widgetContainer"), m_container);
    context->setContextProperty(QStringLiteral("Resize"), m_resize);
    // These services are not needed here, but their names must exist: QML then sees null, which it
    // can test for, instead of an undefined name that throws.
    context->setContextProperty(QStringLiteral("recorderWorker"), nullptr);
    context->setContextProperty(QStringLiteral("vstManager"), nullptr);
    context->setContextProperty(QStringLiteral("sessionManager"), nullptr);
    context->setContextProperty(QStringLiteral("appVersionManager"), m_version);
    context->setContextProperty(QStringLiteral("languageManager"), m_language);
    m_engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    // load() returns nothing; a QML error shows only as an empty list of root objects.
    QVERIFY(!m_engine->rootObjects().isEmpty());
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
    QVERIFY(m_window);
    m_resize->setWindow(m_window);
    // The input and focus tests need a window that is really on screen, so loading ends only once
    // it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestStartupMainQml::cleanupTestCase()
{
    // m_window is null when loading failed before it was set.
    if (m_window)
        m_window->hide();
    // The engine goes first and takes the window with it. Its bindings use the fakes, the language
    // manager and the resize helper, so those may be deleted only afterwards.
    delete m_engine;
    m_engine = nullptr;
    m_window = nullptr;
    m_language->cleanup();
    delete m_language;
    delete m_resize;
    delete m_version;
    delete m_container;
    delete m_audio;
    // Put back last, so messages from the teardown above still pass through captureWarnings()
    // while its list exists.
    qInstallMessageHandler(g_previous);
    g_warnings = nullptr;
}

void TestStartupMainQml::init()
{
    // Every test starts from the window as loaded: no device, standard mode,
    // sound pad shown, English, no toast.
    m_audio->setDevice(QString());
    m_container->setPadVisible(true);
    // Removing the device above may itself have caused a mask call, so the record is rewritten
    // after it. The single true stands for the mask being up without a device, and
    // deviceMaskFollowsDevice() counts on from there.
    m_container->maskCalls = {true};
    item("menuBar")->setProperty("currentAudioMode", QStringLiteral("tonebench"));
    // A test that failed half-way may have left Chinese active. Switching alone does not refresh
    // the texts, hence retranslate().
    if (m_language->currentLanguageCode() != QLatin1String("en_US")) {
        m_language->setCurrentLanguage(QStringLiteral("English"));
        m_engine->retranslate();
    }
    QObject* tip = toast();
    // toastStaysUpAfterLatestMessage() shortens this delay, and a toast from one test could still
    // be up in the next.
    tip->setProperty("hideDelay", 2000);
    QMetaObject::invokeMethod(tip, "closeMessage");
    // The resize tests leave other positions and sizes behind, while the mask and sound pad tests
    // calculate with 1250 by 736.
    m_window->setGeometry(QRect(200, 150, 1250, 736));
}

// Searches by objectName and returns null when there is no such item. Renaming an object in the
// QML therefore breaks the tests that look for it.
QQuickItem* TestStartupMainQml::item(const char* name) const
{
    return m_window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

QObject* TestStartupMainQml::toast() const
{
    return m_window->findChild<QObject*>(QStringLiteral("messageTip"));
}

void TestStartupMainQml::loadsAsFramelessWindowWithoutWarnings()
{
    // This is the first test, so the list holds what came up during loading and the first init().
    // The messages are joined to show them in the failure text.
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
    QCOMPARE(m_window->width(), 1250);
    QCOMPARE(m_window->height(), 736);
    QCOMPARE(m_window->minimumSize(), QSize(1250, 736));
    QVERIFY(m_window->flags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(m_window->flags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(item("loadLayout"));
    // The menu bar reaches its neighbours through these three references. They are compared by
    // pointer, so a null or a different object fails.
    QCOMPARE(item("menuBar")->property("loadLayoutRef").value<QObject*>(), item("loadLayout"));
    QCOMPARE(item("menuBar")->property("messageTipRef").value<QObject*>(), toast());
    QCOMPARE(item("menuBar")->property("dawMaskRectRef").value<QObject*>(), item("dawMask"));
}

// The sound pad's column hands its scene rectangle to the container once the
// widget is made: the right 384 pixels of the mixer page.
void TestStartupMainQml::soundPadColumnPlacesTheWidget()
{
    // The widget is made some time after loading, so the check waits for it. The count must be 1,
    // which also rules out a second creation.
    QTRY_COMPARE(m_container->soundPadInits, 1);
    QQuickItem* column = item("soundPadArea");
    QVERIFY(column);
    // The container works in whole pixels in window coordinates, so the column's position is
    // mapped to the scene and rounded before comparing.
    const QPointF topLeft = column->mapToScene(QPointF(0, 0));
    const QRect scene(qRound(topLeft.x()), qRound(topLeft.y()), qRound(column->width()), qRound(column->height()));
    QTRY_COMPARE(m_container->soundPadRect, scene);
    QCOMPARE(m_container->soundPadRect.width(), 384);
    // QRect::right() is x + width - 1. With a width of 1250 it must be 1248, so x is 865 and one
    // pixel column stays free at the window's right edge.
    QCOMPARE(m_container->soundPadRect.right(), m_window->width() - 2);
}

void TestStartupMainQml::deviceMaskFollowsDevice()
{
    QQuickItem* mask = item("deviceMask");
    QVERIFY(mask);
    QVERIFY(mask->isVisible());
    QCOMPARE(mask->z(), 888.0);
    // This one entry was put there by init(); the steps below must add exactly one call for each
    // change of device.
    QCOMPARE(m_container->maskCalls, QList<bool>{true});

    m_audio->setDevice(QStringLiteral("KT40 Live"));
    // Checked without waiting: the signal is delivered directly, so the mask has already changed
    // when setDevice() returns.
    QVERIFY(!mask->isVisible());
    QCOMPARE(m_container->maskCalls, (QList<bool>{true, false}));

    m_audio->setDevice(QString());
    QVERIFY(mask->isVisible());
    QCOMPARE(m_container->maskCalls, (QList<bool>{true, false, true}));
    QCOMPARE(item("waitingText")->property("text").toString(), QStringLiteral("Waiting for device connection"));
}

// The latency figures describe the interface: hidden while none is
// connected, whatever the settings panel's switch says, and back with it.
void TestStartupMainQml::latencyOnlyWithADevice()
{
    QQuickItem* latency = item("asioInfo");
    QVERIFY(latency);
    emit m_container->asioDelayTimeVisible(true);
    QVERIFY(!latency->isVisible());
    // Nothing is sent again here: the switch was turned on while no device was there, and that
    // state must have been kept.
    m_audio->setDevice(QStringLiteral("KT40 Live"));
    QVERIFY(latency->isVisible());
    emit m_container->asioDelayTimeVisible(false);
    QVERIFY(!latency->isVisible());
    emit m_container->asioDelayTimeVisible(true);
    QVERIFY(latency->isVisible());
    m_audio->setDevice(QString());
    QVERIFY(!latency->isVisible());
    // The device was removed with the switch on, so the figures must return without a new signal.
    m_audio->setDevice(QStringLiteral("KT40 Live"));
    QVERIFY(latency->isVisible());
}

void TestStartupMainQml::dawMaskByAudioMode_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("soundPad");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("width");
    QTest::newRow("standard") << "KT40 Live" << "tonebench" << true << false << 0;
    // With the sound pad shown the mask must stop where its column begins: 1250 - 384 = 866. With
    // the pad hidden it covers the full 1250.
    QTest::newRow("daw, sound pad shown") << "KT40 Live" << "daw" << true << true << 1250 - 384;
    QTest::newRow("mobile, sound pad hidden") << "KT40 Live" << "mobile" << false << true << 1250;
    // Without a device the mode's masks stay away, even in the DAW mode. The width is compared
    // only in rows that expect a visible mask.
    QTest::newRow("daw without device") << "" << "daw" << true << false << 0;
}

void TestStartupMainQml::dawMaskByAudioMode()
{
    QFETCH(QString, device);
    QFETCH(QString, mode);
    QFETCH(bool, soundPad);
    QFETCH(bool, visible);
    QFETCH(int, width);
    m_audio->setDevice(device);
    m_container->setPadVisible(soundPad);
    item("menuBar")->setProperty("currentAudioMode", mode);
    QQuickItem* dawMask = item("dawMask");
    QQuickItem* bottomMask = item("bottomMask");
    QCOMPARE(dawMask->isVisible(), visible);
    QCOMPARE(bottomMask->isVisible(), visible);
    if (visible) {
        QCOMPARE(int(dawMask->width()), width);
        QCOMPARE(int(bottomMask->height()), 176);
        QCOMPARE(int(bottomMask->y()), 736 - 176);
        // The two masks must meet without a gap or an overlap: the bottom one is 176 high and
        // starts at 736 - 176 = 560, so the upper one has to end at 560.
        QCOMPARE(dawMask->y() + dawMask->height(), bottomMask->y());
    }
}

void TestStartupMainQml::maskTextFollowsLanguage()
{
    m_language->setCurrentLanguage(QStringLiteral("简体中文"));
    m_engine->retranslate();
    QCOMPARE(item("waitingText")->property("text").toString(), QStringLiteral("等待设备连接"));
    QCOMPARE(item("waitingText")->property("font").value<QFont>().family(), QStringLiteral("Microsoft YaHei"));
    // The way back is tested too, as a text assigned once instead of bound could change on the
    // first switch and then stay.
    m_language->setCurrentLanguage(QStringLiteral("English"));
    m_engine->retranslate();
    QCOMPARE(item("waitingText")->property("text").toString(), QStringLiteral("Waiting for device connection"));
}

void TestStartupMainQml::servicesReachTheToast()
{
    QObject* tip = toast();
    QVERIFY(tip);
    QVERIFY(!tip->property("visible").toBool());
    emit m_audio->sendMessage(QStringLiteral("success"), QStringLiteral("Saved"));
    QVERIFY(tip->property("visible").toBool());
    QCOMPARE(tip->property("messageText").toString(), QStringLiteral("Saved"));
    QCOMPARE(tip->property("messageType").toString(), QStringLiteral("success"));
    // This signal carries no kind, so the window has to supply "error" itself. It arrives while
    // the first toast is still up and must replace both its text and its kind.
    emit m_version->downloadError(QStringLiteral("Download failed"));
    QCOMPARE(tip->property("messageType").toString(), QStringLiteral("error"));
    QCOMPARE(tip->property("messageText").toString(), QStringLiteral("Download failed"));
}

// The developer window does not exist until it is asked for; from then on
// the one window is only shown and hidden, above the main window's centre.
void TestStartupMainQml::developerWindowIsMadeOnFirstUse()
{
    // Finds the window by its title among the application's windows. Hidden ones are included, so
    // a second window would be noticed even if it were not shown.
    const auto developerWindows = [] {
        QList<QWindow*> found;
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->title() == QStringLiteral("开发者页面"))
                found.append(window);
        }
        return found;
    };
    // Holds only as long as no earlier test opens this window.
    QVERIFY(developerWindows().isEmpty());
    QQuickItem* latency = item("asioInfo");
    QVERIFY(latency);
    // The first round creates the window, the second must find it again: the count stays 1
    // although debugRequested is invoked twice.
    for (int opening = 0; opening < 2; ++opening) {
        QVERIFY(QMetaObject::invokeMethod(latency, "debugRequested"));
        const QList<QWindow*> windows = developerWindows();
        QCOMPARE(windows.size(), 1);
        QWindow* developer = windows.constFirst();
        QVERIFY(developer->isVisible());
        QCOMPARE(developer->transientParent(), m_window);
        QCOMPARE(developer->geometry().center(), m_window->geometry().center());
        developer->hide();
    }
    // The offscreen platform cannot raise a window, and says so.
    const QStringList warnings = m_warnings.filter(QRegularExpression(QStringLiteral("^(?!This plugin does not support)")));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// The windows made the first time they are asked for are transient for the
// main window, as those it declared itself were: the window manager minimises
// and restores them with it and keeps them above it.
void TestStartupMainQml::windowsMadeOnFirstUseBelongToTheMainWindow_data()
{
    // The first column names a function of the menu bar, the second the menu bar's property that
    // holds the window once it is made.
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("window");
    QTest::newRow("channels") << "openChannels" << "channelsWindow";
    QTest::newRow("audio mode") << "openAudioMode" << "audioModeWindow";
    QTest::newRow("help") << "openHelp" << "helpWindow";
    QTest::newRow("language") << "toggleLanguageWindow" << "languageWindow";
    QTest::newRow("plug-in manager") << "openPluginManagerFromMenu" << "pluginManagerWindow";
    QTest::newRow("about and update") << "showAppUpdatePopup" << "appUpdatePopup";
}

void TestStartupMainQml::windowsMadeOnFirstUseBelongToTheMainWindow()
{
    QFETCH(QString, opener);
    QFETCH(QString, window);
    m_audio->setDevice(QStringLiteral("KT40 Live"));
    QQuickItem* menuBar = item("menuBar");
    // The language window is opened from the help window, so that one has to be open first.
    if (opener == QLatin1String("toggleLanguageWindow"))
        QVERIFY(QMetaObject::invokeMethod(menuBar, "openHelp"));
    QVERIFY(QMetaObject::invokeMethod(menuBar, opener.toLatin1().constData()));
    // Read after the opener has run. The cast gives null when the property holds nothing or
    // something that is not a window.
    auto* made = qobject_cast<QWindow*>(menuBar->property(window.toLatin1().constData()).value<QObject*>());
    QVERIFY(made);
    QVERIFY(made->isVisible());
    QCOMPARE(made->transientParent(), m_window);
    // Untyped parameters of a QML function are QVariants, so the arguments must be passed as such
    // or the call finds no match.
    QVERIFY(QMetaObject::invokeMethod(menuBar, "closeAllQmlPopups", Q_ARG(QVariant, 0)));
    QVERIFY(!made->isVisible());

    if (window == QLatin1String("pluginManagerWindow")) {
        // An insert popup lends it its own window for a while; from the menu
        // bar it belongs to the main window again.
        QQuickWindow insertPopup;
        QVERIFY(QMetaObject::invokeMethod(m_window, "showPluginManager", Q_ARG(QVariant, false), Q_ARG(QVariant, 10),
                                          Q_ARG(QVariant, 10), Q_ARG(QVariant, QVariant::fromValue<QObject*>(&insertPopup))));
        QCOMPARE(made->transientParent(), &insertPopup);
        made->hide();
        // Takes the window back from insertPopup, which is a local and is destroyed at the end of
        // this block. The plug-in manager must not be left with it as its parent.
        QVERIFY(QMetaObject::invokeMethod(menuBar, "openPluginManagerFromMenu"));
        QCOMPARE(made->transientParent(), m_window);
        made->hide();
    }
    const QStringList warnings = m_warnings.filter(QRegularExpression(QStringLiteral("^(?!This plugin does not support)")));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestStartupMainQml::closingShutsEmbeddedWidgets()
{
    // The menu bar closes popups on its own mode changes; only the closing counts here.
    m_container->closePopupCalls.clear();
    // Closing must reach the container directly: one request to close the popups and one shutdown,
    // neither of them repeated.
    m_window->close();
    QCOMPARE(m_container->closePopupCalls, QList<int>{0});
    QCOMPARE(m_container->shutdowns, 1);
}

void TestStartupMainQml::mergeString_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("merged");
    // Channels pair up as odd and even: an odd number is joined with the next one, an even one
    // with the one before, so 1 and 2 both give "1/2", and 4 gives "3/4". Names that already hold
    // a pair, or no number, come back unchanged.
    QTest::newRow("In 1") << "In 1" << "In 1/2";
    QTest::newRow("In 2") << "In 2" << "In 1/2";
    QTest::newRow("blanks around") << " In 2 " << "In 1/2";
    QTest::newRow("Fx 3") << "Fx 3" << "Fx 3/4";
    QTest::newRow("ends in 4") << "Playback 4" << "Playback 3/4";
    QTest::newRow("already a pair") << "Playback 5/6" << "Playback 5/6";
    QTest::newRow("no digits") << "OTG" << "OTG";
}

void TestStartupMainQml::mergeString()
{
    QFETCH(QString, name);
    QFETCH(QString, merged);
    // Gets the same Utils object that the QML in this engine uses, by the id kept at registration.
    QObject* utils = m_engine->singletonInstance<QObject*>(m_utilsType);
    QVERIFY(utils);
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(utils, "mergeString", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, name)));
    QCOMPARE(result.toString(), merged);
}

void TestStartupMainQml::toastRejectsUnknownKinds()
{
    QObject* tip = toast();
    QVariant result;
    // Announced before the call, since the refusal logs this text. It is a debug message, so
    // captureWarnings() leaves it out of the list.
    QTest::ignoreMessage(QtDebugMsg, "messageTip is null!");
    QVERIFY(QMetaObject::invokeMethod(tip, "open", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, "warning"),
                                      Q_ARG(QVariant, "Hello"), Q_ARG(QVariant, false)));
    // A refused message must show nothing and say so by returning false.
    QCOMPARE(result.toBool(), false);
    QVERIFY(!tip->property("visible").toBool());
}

void TestStartupMainQml::toastStaysUpAfterLatestMessage()
{
    QObject* tip = toast();
    // With a delay of 500 ms the second message, opened at about 400, is due to go at about 900.
    // The check at about 800 lies past the first one's end at 500 and before the second one's, so
    // it passes only if the delay was started anew.
    tip->setProperty("hideDelay", 500);
    QVariant result;
    // A QVERIFY that fails in here leaves only the lambda; the test is marked as failed but runs
    // on.
    auto open = [&](const char* text) {
        QVERIFY(QMetaObject::invokeMethod(tip, "open", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, "remind"),
                                          Q_ARG(QVariant, text), Q_ARG(QVariant, false)));
        QVERIFY(result.toBool());
    };
    open("first");
    QTest::qWait(400);
    open("second");
    // The first message alone would have slid away by now.
    QTest::qWait(400);
    QVERIFY(tip->property("visible").toBool());
    // Full opacity shows that the toast has not begun to fade.
    QCOMPARE(tip->property("opacity").toDouble(), 1.0);
    QCOMPARE(tip->property("messageText").toString(), QStringLiteral("second"));
    // The limit is generous because the toast may still play its closing animation after the
    // delay.
    QTRY_VERIFY_WITH_TIMEOUT(!tip->property("visible").toBool(), 5000);

    // Closed by hand only.
    QVERIFY(QMetaObject::invokeMethod(tip, "open", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, "error"),
                                      Q_ARG(QVariant, "stay"), Q_ARG(QVariant, true)));
    // Twice the hide delay set above, so a toast that still followed the timer would be gone.
    QTest::qWait(1000);
    QVERIFY(tip->property("visible").toBool());
    QVERIFY(tip->property("manualCloseMode").toBool());
    QVERIFY(QMetaObject::invokeMethod(tip, "closeMessage"));
    QVERIFY(!tip->property("visible").toBool());
}

void TestStartupMainQml::numericTextField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // A number above the range ends at the upper limit, 100.
    QTest::newRow("above the range") << "250" << "100";
    // The x is refused, and the zero typed before it does not stay either: the field shows 7, not
    // 07.
    QTest::newRow("letters dropped") << "0x7" << "7";
    QTest::newRow("in range") << "42" << "42";
}

void TestStartupMainQml::numericTextField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // Uses the window's engine, so the control finds the same context properties and registered
    // types as it does in the application.
    QQmlComponent component(m_engine);
    component.setData("import QtQuick\nimport \"qrc:/basics\"\n"
                      "CustomTextField { objectName: \"field\"; numericOnly: true; width: 92 }",
                      QUrl(QStringLiteral("qrc:/test_field.qml")));
    auto* field = qobject_cast<QQuickItem*>(component.create(m_engine->rootContext()));
    QVERIFY2(field, qPrintable(component.errorString()));
    // Places the field in the window's scene but does not hand over ownership, which is why it is
    // deleted at the end.
    field->setParentItem(m_window->contentItem());
    // Above the device mask, which has z 888 and is up because init() left no device.
    field->setZ(5000);
    m_window->requestActivate();
    field->forceActiveFocus();
    // Activating a window takes a turn of the event loop, and keys sent before the field has focus
    // would be lost.
    QTRY_VERIFY(field->hasActiveFocus());
    for (const QChar c : typed)
        QTest::keyClick(m_window, c.toLatin1());
    QCOMPARE(field->property("text").toString(), shown);
    delete field;
}

void TestStartupMainQml::resizeZones_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<QPoint>("movement");
    QTest::addColumn<QRect>("expected"); // relative to the start geometry (0, 0, 1250, 736)
    QTest::newRow("bottom-right grows") << 9 << QPoint(100, 50) << QRect(0, 0, 1350, 786);
    // The left edge moves by -100 and the width grows by the same amount, so the right edge stays
    // at 1250.
    QTest::newRow("left grows, right edge fixed") << 4 << QPoint(-100, 0) << QRect(-100, 0, 1350, 736);
    // Moving the left edge by 300 would leave 950, below the minimum of 1250. The position must
    // hold as well, or the window would be pushed to the right.
    QTest::newRow("left past the minimum") << 4 << QPoint(300, 0) << QRect(0, 0, 1250, 736);
    QTest::newRow("top past the minimum") << 2 << QPoint(0, 200) << QRect(0, 0, 1250, 736);
    QTest::newRow("top-left grows") << 1 << QPoint(-20, -30) << QRect(-20, -30, 1270, 766);
    // 1250 - 500 would give 750, so the width stops at the minimum.
    QTest::newRow("right shrinks to the minimum") << 6 << QPoint(-500, 0) << QRect(0, 0, 1250, 736);
}

void TestStartupMainQml::resizeZones()
{
    QFETCH(int, zone);
    QFETCH(QPoint, movement);
    QFETCH(QRect, expected);
    QQuickItem* resizeItem = item("resizeItem");
    QVERIFY(resizeItem);
    const QRect start(200, 150, 1250, 736);
    m_window->setGeometry(start);
    // The window system may apply a geometry late, and the drag must not start from an old one.
    QTRY_COMPARE(m_window->geometry(), start);
    const QPointF press(400, 300);
    // Sets by hand what a mouse press would have left behind, so dragTo() can be called without a
    // real drag. The expected rectangles depend only on the movement, not on this point.
    resizeItem->setProperty("pressPoint", press);
    resizeItem->setProperty("startGeometry", QRectF(start));
    QVERIFY(QMetaObject::invokeMethod(resizeItem, "dragTo", Q_ARG(QVariant, zone),
                                      Q_ARG(QVariant, press + QPointF(movement))));
    // The geometry follows on a short timer while dragging.
    const QRect wanted = expected.translated(start.topLeft());
    QTRY_COMPARE(m_window->geometry(), wanted);
}

void TestStartupMainQml::imageButtonClick_data()
{
    QTest::addColumn<bool>("checkEnable");
    QTest::addColumn<bool>("checkedAfter");
    // The button starts checked. A plain button stays so after a click, while a check button flips
    // to false; both report the click with one checkChanged.
    QTest::newRow("plain button") << false << true;
    QTest::newRow("check button") << true << false;
}

void TestStartupMainQml::imageButtonClick()
{
    QFETCH(bool, checkEnable);
    QFETCH(bool, checkedAfter);
    QQmlComponent component(m_engine);
    component.setData("import QtQuick\nimport \"qrc:/basics\"\n"
                      "ImageButton { width: 24; height: 24; imageSrc: \"qrc:/res/logo.svg\" }",
                      QUrl(QStringLiteral("qrc:/test_button.qml")));
    auto* button = qobject_cast<QQuickItem*>(component.create(m_engine->rootContext()));
    QVERIFY2(button, qPrintable(component.errorString()));
    button->setParentItem(m_window->contentItem());
    button->setPosition(QPointF(600, 400));
    // Lifts the button over the device mask, which would otherwise lie between it and the click.
    button->setZ(5000);
    button->setProperty("checkEnable", checkEnable);
    QCOMPARE(button->property("checked").toBool(), true);
    // The signal is declared in QML and has no C++ member to point to, so the spy needs the text
    // form.
    QSignalSpy changed(button, SIGNAL(checkChanged(bool)));
    // The centre of the button: 600 + 12 and 400 + 12 for a size of 24.
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(612, 412));
    QCOMPARE(button->property("checked").toBool(), checkedAfter);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), checkedAfter);
    delete button;
}

// A click is only reported: checked stays false, so whoever uses the switch has to set it in
// answer to clicked().
void TestStartupMainQml::switchClickDoesNotToggle()
{
    QQmlComponent component(m_engine);
    component.setData("import QtQuick\nimport \"qrc:/basics\"\nCustomSwitch { text: \"On\" }",
                      QUrl(QStringLiteral("qrc:/test_switch.qml")));
    auto* customSwitch = qobject_cast<QQuickItem*>(component.create(m_engine->rootContext()));
    QVERIFY2(customSwitch, qPrintable(component.errorString()));
    customSwitch->setParentItem(m_window->contentItem());
    customSwitch->setPosition(QPointF(600, 400));
    customSwitch->setZ(5000);
    QSignalSpy clicked(customSwitch, SIGNAL(clicked()));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(610, 410));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(customSwitch->property("checked").toBool(), false);
    delete customSwitch;
}

TB_TEST_MAIN(TestStartupMainQml)

#include "tst_startup_mainqml.moc"
