// The shutdown order: the once-only exit step by audio mode, the quit
// sequence, and the quit filter, which must end the event loop exactly once
// without handling its own quit request again.
#include "DockQuitEventFilter.h"
#include "ShutdownCoordinator.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Records every action by name, in order.
struct Recorder
{
    QStringList calls;
    // Both fields are read when the coordinator asks, not when actions() runs, so a test can
    // change them after the coordinator is built.
    bool hasContainer = true;
    int mode = 0;

    // The returned action keeps a pointer to this Recorder and to the characters of the name. The
    // Recorder must therefore stay in place and outlive the coordinator, and the names are string
    // literals.
    std::function<void()> record(const char* name)
    {
        return [this, name] { calls.append(QString::fromLatin1(name)); };
    }

    ShutdownCoordinator::Actions actions()
    {
        ShutdownCoordinator::Actions a;
        a.hasWidgetContainer = [this] { return hasContainer; };
        a.audioMode = [this] { return mode; };
        a.applyExitMobileOperations = record("applyExitMobileOperations");
        a.clearRouteForDawMode = record("clearRouteForDawMode");
        a.closeOtgMonitor = record("closeOtgMonitor");
        a.stopLogHandler = record("stopLogHandler");
        a.savePluginParams = record("savePluginParams");
        a.flushPendingOperations = record("flushPendingOperations");
        a.shutdownWidgetContainer = record("shutdownWidgetContainer");
        a.cleanupLanguage = record("cleanupLanguage");
        a.cleanupSessions = record("cleanupSessions");
        a.shutdownChannels = record("shutdownChannels");
        a.saveDeviceConfig = record("saveDeviceConfig");
        a.releaseInstanceGuard = record("releaseInstanceGuard");
        return a;
    }
};

} // namespace

class TestStartupShutdown : public QObject
{
    Q_OBJECT

private slots:
    void exitStepByAudioMode_data();
    void exitStepByAudioMode();
    void exitStepWaitsForContainer();
    void exitStepWithoutChannelManager();
    void quitSequenceOrder();
    void quitSequenceWithoutContainer();
    void loadFailure();
    void quitFilterEndsLoopOnce_data();
    void quitFilterEndsLoopOnce();
    void quitFilterPassesOtherEvents();
    void quitRunsWholeSequenceOnce();
};

// Modes 0 and 2 take the mobile exit and then clear the route; modes 1 and 3 only close the OTG
// monitor. Each row lists the whole recording, so running both branches would fail as well.
void TestStartupShutdown::exitStepByAudioMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    const QStringList mobileExit{"applyExitMobileOperations", "clearRouteForDawMode"};
    const QStringList otg{"closeOtgMonitor"};
    QTest::newRow("standard") << 0 << mobileExit;
    QTest::newRow("DAW exclusive") << 1 << otg;
    QTest::newRow("older standard") << 2 << mobileExit;
    QTest::newRow("mobile") << 3 << otg;
}

void TestStartupShutdown::exitStepByAudioMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    Recorder recorder;
    recorder.mode = mode;
    ShutdownCoordinator coordinator(recorder.actions());
    coordinator.performShutdownOnce();
    QCOMPARE(recorder.calls, expected);
    QVERIFY(coordinator.exitStepDone());
    // Every later path (closing, last window, quit, quit filter) finds it done.
    coordinator.performShutdownOnce();
    coordinator.performShutdownOnce();
    QCOMPARE(recorder.calls, expected);
}

void TestStartupShutdown::exitStepWaitsForContainer()
{
    Recorder recorder;
    recorder.hasContainer = false;
    ShutdownCoordinator coordinator(recorder.actions());
    // Without a container the call must leave the step open instead of marking it done, or the
    // second call, made once the container exists, would do nothing.
    coordinator.performShutdownOnce();
    QVERIFY(recorder.calls.isEmpty());
    QVERIFY(!coordinator.exitStepDone());

    recorder.hasContainer = true;
    // The mode changes only now, so the closeOtgMonitor expected below also shows that the mode is
    // read when the step runs, not when the coordinator is built.
    recorder.mode = 1;
    coordinator.performShutdownOnce();
    QCOMPARE(recorder.calls, QStringList{"closeOtgMonitor"});
}

void TestStartupShutdown::exitStepWithoutChannelManager()
{
    // With the device control object gone its action is empty: the rest still runs.
    Recorder recorder;
    ShutdownCoordinator::Actions actions = recorder.actions();
    // Calling an empty std::function throws std::bad_function_call, so the coordinator has to test
    // the action first. The step still counts as done with one of its two actions missing.
    actions.clearRouteForDawMode = nullptr;
    ShutdownCoordinator coordinator(actions);
    coordinator.performShutdownOnce();
    QCOMPARE(recorder.calls, QStringList{"applyExitMobileOperations"});
    QVERIFY(coordinator.exitStepDone());
}

void TestStartupShutdown::quitSequenceOrder()
{
    Recorder recorder;
    recorder.mode = 3;
    ShutdownCoordinator coordinator(recorder.actions());
    // No exit step has run yet, so the quit sequence runs it itself: mode 3 puts closeOtgMonitor
    // after flushPendingOperations and before shutdownWidgetContainer.
    coordinator.onAboutToQuit();
    const QStringList expected{"stopLogHandler",  "savePluginParams", "flushPendingOperations",
                               "closeOtgMonitor", "shutdownWidgetContainer", "cleanupLanguage",
                               "cleanupSessions", "shutdownChannels", "saveDeviceConfig",
                               "releaseInstanceGuard"};
    QCOMPARE(recorder.calls, expected);
}

void TestStartupShutdown::quitSequenceWithoutContainer()
{
    Recorder recorder;
    recorder.hasContainer = false;
    ShutdownCoordinator coordinator(recorder.actions());
    coordinator.onAboutToQuit();
    // Three of the ten entries of the full sequence drop out with the container: the flush, the
    // exit step and the container's own shutdown. The saving and cleanup around them must still
    // happen, with the guard released last.
    const QStringList expected{"stopLogHandler",   "savePluginParams", "cleanupLanguage",
                               "cleanupSessions",  "shutdownChannels", "saveDeviceConfig",
                               "releaseInstanceGuard"};
    QCOMPARE(recorder.calls, expected);
}

void TestStartupShutdown::loadFailure()
{
    Recorder recorder;
    ShutdownCoordinator coordinator(recorder.actions());
    coordinator.onLoadFailed();
    // Mode 0 gives the two mobile exit calls in the middle. This path must not touch the log
    // handler, the sessions, the channels or the instance guard.
    const QStringList expected{"flushPendingOperations", "applyExitMobileOperations", "clearRouteForDawMode",
                               "shutdownWidgetContainer"};
    QCOMPARE(recorder.calls, expected);
}

void TestStartupShutdown::quitFilterEndsLoopOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("embedded");
    QTest::newRow("quit()") << QStringLiteral("quit") << false;
    QTest::newRow("last window closed") << QStringLiteral("close") << false;
    QTest::newRow("posted Quit event") << QStringLiteral("post") << false;
    QTest::newRow("sent Quit event") << QStringLiteral("send") << false;
    // The settings panel and the sound pad: widgets without a parent widget
    // whose native windows live inside the main window. Qt counts them as
    // visible top-level widgets it cannot close, and refuses a Quit while
    // they show.
    QTest::newRow("quit() with an embedded widget") << QStringLiteral("quit") << true;
    QTest::newRow("last window closed with an embedded widget") << QStringLiteral("close") << true;
    QTest::newRow("posted Quit event with an embedded widget") << QStringLiteral("post") << true;
    QTest::newRow("sent Quit event with an embedded widget") << QStringLiteral("send") << true;
}

void TestStartupShutdown::quitFilterEndsLoopOnce()
{
    QFETCH(QString, how);
    QFETCH(bool, embedded);
    int exitSteps = 0;
    int channelShutdowns = 0;
    // The callbacks count through references to this function's locals. That is why the filter is
    // removed and deleted at the end although qApp is its parent: qApp lives on into the next row.
    auto* filter = new DockQuitEventFilter([&] { ++exitSteps; }, [&] { ++channelShutdowns; }, qApp);
    qApp->installEventFilter(filter);
    // The two "close" rows depend on this flag: with it off, closing the last window would not
    // start a quit.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);

    QWindow window;
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Declared after window so that it is destroyed first. Its native window becomes a child of
    // window, whose destructor would otherwise delete it while the widget still uses it.
    QWidget panel;
    if (embedded) {
        // winId() forces the native window into being; until then windowHandle() is null. Only the
        // QWindow gets a new parent, so the widget itself stays top-level, which is the state
        // these rows need.
        panel.winId();
        panel.windowHandle()->setParent(&window);
        panel.setGeometry(10, 10, 50, 50);
        panel.show();
        QVERIFY(panel.isVisible());
    }

    // The zero timer fires once exec() below is running, because a quit() made before exec() has
    // no effect.
    QTimer::singleShot(0, qApp, [&] {
        if (how == QLatin1String("quit")) {
            QCoreApplication::quit();
        } else if (how == QLatin1String("close")) {
            window.close();
        } else if (how == QLatin1String("post")) {
            // The event queue takes ownership of a posted event, so it must come from the heap.
            // sendEvent() in the next branch delivers at once and takes no ownership, so a stack
            // object will do there.
            QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        } else {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        }
    });
    // A loop that never ends would fail here by time-out rather than hang.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    const int result = QCoreApplication::exec();

    // Code 0 tells a real quit from the time-out's 99. The counts below catch both a filter that
    // misses the request (0) and one that handles its own quit again (more than 1).
    QCOMPARE(result, 0);
    QCOMPARE(aboutToQuit.count(), 1);
    QCOMPARE(exitSteps, 1);
    QCOMPARE(channelShutdowns, 1);

    qApp->removeEventFilter(filter);
    delete filter;
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void TestStartupShutdown::quitFilterPassesOtherEvents()
{
    int exitSteps = 0;
    DockQuitEventFilter filter([&] { ++exitSteps; }, nullptr);
    QEvent other(QEvent::User);
    // Called directly, without installing the filter: a false result lets the event go on to its
    // receiver.
    QVERIFY(!filter.eventFilter(qApp, &other));
    QCOMPARE(exitSteps, 0);
}

void TestStartupShutdown::quitRunsWholeSequenceOnce()
{
    // Wired as the program wires it: the quit filter and the quit handler
    // share one exit step.
    Recorder recorder;
    ShutdownCoordinator coordinator(recorder.actions());
    // The prefix keeps the filter's channel shutdown apart from the coordinator's own
    // shutdownChannels, since both land in the same list.
    auto* filter = new DockQuitEventFilter([&] { coordinator.performShutdownOnce(); },
                                           recorder.record("filter: shutdownChannels"), qApp);
    qApp->installEventFilter(filter);
    // The handle is kept because the lambda refers to the local coordinator, while qApp and this
    // both outlive the function; it has to be disconnected before returning.
    const auto connection =
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { coordinator.onAboutToQuit(); });

    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // The filter acts first: two exit calls for mode 0, then its channel shutdown. The quit
    // sequence follows with nothing between flushPendingOperations and shutdownWidgetContainer,
    // because the exit step is already done.
    const QStringList expected{"applyExitMobileOperations", "clearRouteForDawMode", "filter: shutdownChannels",
                               "stopLogHandler", "savePluginParams", "flushPendingOperations",
                               "shutdownWidgetContainer", "cleanupLanguage", "cleanupSessions",
                               "shutdownChannels", "saveDeviceConfig", "releaseInstanceGuard"};
    QCOMPARE(recorder.calls, expected);

    disconnect(connection);
    qApp->removeEventFilter(filter);
    delete filter;
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

TB_TEST_MAIN(TestStartupShutdown)

#include "tst_startup_shutdown.moc"
