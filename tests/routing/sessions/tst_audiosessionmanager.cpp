/*
 * Checks the session manager and its application lookup against a fake platform and a fake router.
 * A typical test fills the platform fake, builds the manager, refreshes it by hand or lets the
 * event loop do so, and then compares the session list, the emitted signals and the call strings
 * recorded by the router. The fixture keeps the same fakes that the manager was given, so a test
 * can change the process list between two refreshes or read the query counters. The fallback
 * chains for names and icons are tested on the lookup object directly, without a manager.
 */
#include "AudioSessionAppInfo.h"
#include "AudioSessionManager.h"
#include "FakeSessionSystem.h"
#include "TestMain.h"

#include <QSignalSpy>

namespace {

// The pid is held in sessionId. Order and duplicates are kept, so comparing the result with a
// literal list checks the order of the sessions as well as their pids.
QList<quint64> pidsOf(const QList<AudioSession>& sessions)
{
    QList<quint64> pids;
    for (const AudioSession& s : sessions)
        pids << s.sessionId;
    return pids;
}

// Turns the data URL back into pixels. A wrong prefix and data that is not a PNG both give a null
// image, which then fails a size or colour check.
QImage decodeIcon(const QString& url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return QImage();
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
}

} // namespace

class TestAudioSessionManager : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeSessionPlatform> platform;
    std::shared_ptr<FakeSessionRouter> router;
    std::unique_ptr<AudioSessionManager> manager;

    // Kept apart from init() so that a test can fill the fakes first. The constructor does not
    // scan by itself, so apps may also be added after this call, as long as that happens before a
    // refresh or before the event loop runs.
    void makeManager()
    {
        manager = std::make_unique<AudioSessionManager>(platform, router);
    }

private slots:
    // Qt Test calls this before each test function and before each data row, so process lists,
    // counters and recorded calls start empty. The manager stays null until makeManager(), and a
    // test must not use it earlier.
    void init()
    {
        platform = std::make_shared<FakeSessionPlatform>();
        router = std::make_shared<FakeSessionRouter>();
        manager.reset();
    }

    void firstRefreshRunsWhenTheEventLoopStarts()
    {
        // The arguments are the process object id, the pid, the bundle id and the display name.
        // The object id (10) is what the router gets, while the pid (501) is what callers of the
        // manager use.
        platform->addApp(10, 501, QStringLiteral("com.example.player"), QStringLiteral("Player"));
        makeManager();
        QSignalSpy spy(manager.get(), &AudioSessionManager::sessionsListUpdated);
        // Still zero after construction: the first scan is only scheduled. That leaves time to
        // attach the spy, which would miss a signal sent from within the constructor.
        QCOMPARE(platform->processListQueries, 0);
        QVERIFY(spy.wait(5000));
        // The signal carries the whole new list as its first argument, so a receiver need not ask
        // the manager for it.
        const QList<AudioSession> sessions = spy.at(0).at(0).value<QList<AudioSession>>();
        QCOMPARE(sessions.size(), 1);
        const AudioSession& s = sessions.at(0);
        QCOMPARE(s.sessionId, quint64(501));
        QCOMPARE(s.sessionName, QStringLiteral("com.example.player"));
        QCOMPARE(s.sessionAliasName, QStringLiteral("Player"));
        QVERIFY(s.deviceType);
        QCOMPARE(s.audioSessionState, 1);
        QVERIFY(s.deviceName.isEmpty());
        QVERIFY(!s.isCheck);
        QCOMPARE(manager->getCurrentSessions().size(), 1);
        QVERIFY(manager->getDefaultOutputDevice().isEmpty());
    }

    // Each row gives the processes the platform reports and the pids that must survive the filter,
    // in the platform's order. The dropped entries differ from the kept ones in a single respect,
    // so a wrong result points at one rule.
    void enumerationFilter_data()
    {
        QTest::addColumn<QList<FakeProcess>>("procs");
        QTest::addColumn<QList<quint64>>("expected");
        const FakeProcess a{1, 100, "com.a"};
        const FakeProcess b{2, 200, "com.b"};
        FakeProcess silent{3, 300, "com.c", 0};
        FakeProcess own{4, 4242, "com.own"};
        // Both entries have a usable bundle id, so nothing but the pid can exclude them.
        FakeProcess pidZero{5, 0, "com.zero"};
        FakeProcess pidNegative{6, -1, "com.neg"};
        FakeProcess noBundle{7, 700, ""};
        FakeProcess bundleFails{8, 800, "com.x"};
        bundleFails.failBundle = true;
        FakeProcess runningFails{9, 900, "com.y"};
        runningFails.failRunning = true;
        FakeProcess pidFails{11, 1100, "com.z"};
        pidFails.failPid = true;
        // The input order b, a must come out as 200, 100. Sorting by pid or by object id would
        // give 100, 200 and fail.
        QTest::newRow("two playing, in order") << QList<FakeProcess>{b, a} << QList<quint64>{200, 100};
        QTest::newRow("not playing output") << QList<FakeProcess>{a, silent} << QList<quint64>{100};
        QTest::newRow("own process") << QList<FakeProcess>{own, a} << QList<quint64>{100};
        QTest::newRow("pid 0 and -1") << QList<FakeProcess>{pidZero, pidNegative, b} << QList<quint64>{200};
        QTest::newRow("empty bundle id") << QList<FakeProcess>{noBundle, a} << QList<quint64>{100};
        // Three processes fail on three different reads, and a good one follows them. Getting 200
        // shows that a failed read skips its own process and does not end the scan.
        QTest::newRow("failed reads skip one process")
            << QList<FakeProcess>{bundleFails, runningFails, pidFails, b} << QList<quint64>{200};
    }

    void enumerationFilter()
    {
        QFETCH(QList<FakeProcess>, procs);
        QFETCH(QList<quint64>, expected);
        platform->processes.assign(procs.begin(), procs.end());
        makeManager();
        // A direct refresh is synchronous: the list can be read as soon as the call returns,
        // without running the event loop.
        manager->refreshSessionsList();
        QCOMPARE(pidsOf(manager->getCurrentSessions()), expected);
    }

    // A failed read counts as an empty list. The first one turns {501} into {} and is announced
    // once. The second compares {} with {} and stays silent. The app is still in the fake all
    // along, so a read that succeeded would bring 501 back and raise the count to 2.
    void failedListReadEmptiesAPublishedList()
    {
        platform->addApp(10, 501, QStringLiteral("com.a"), QStringLiteral("A"));
        makeManager();
        manager->refreshSessionsList();
        QSignalSpy spy(manager.get(), &AudioSessionManager::sessionsListUpdated);
        platform->failProcessList = true;
        manager->refreshSessionsList();
        QCOMPARE(spy.size(), 1);
        QVERIFY(spy.at(0).at(0).value<QList<AudioSession>>().isEmpty());
        manager->refreshSessionsList();
        QCOMPARE(spy.size(), 1);
    }

    void changeDetectionComparesPidsInOrder()
    {
        platform->addApp(10, 501, QStringLiteral("com.a"), QStringLiteral("A"));
        platform->addApp(11, 502, QStringLiteral("com.b"), QStringLiteral("B"));
        makeManager();
        manager->refreshSessionsList();
        // Attached after the first refresh, so that the initial list is not counted.
        QSignalSpy spy(manager.get(), &AudioSessionManager::sessionsListUpdated);

        // A changed name or icon alone is no change.
        platform->displayNames.insert(QStringLiteral("/Applications/A.app/"), QStringLiteral("Renamed"));
        // The key ends in a slash because the lookup asks for bundle paths in that form. Without
        // the slash the entry would not be found, and this step would test nothing.
        platform->fileIcons.insert(QStringLiteral("/Applications/A.app/"), solidImage(Qt::blue));
        manager->refreshSessionsList();
        QCOMPARE(spy.size(), 0);

        // The same two pids in another order. This must count as a change, so a comparison of sets
        // would not be enough.
        std::swap(platform->processes[0], platform->processes[1]);
        manager->refreshSessionsList();
        QCOMPARE(spy.size(), 1);
        // The extra parentheses are needed because the preprocessor splits macro arguments at a
        // comma inside braces. The one-element list further down has no comma and can do without
        // them.
        QCOMPARE(pidsOf(manager->getCurrentSessions()), (QList<quint64>{502, 501}));

        // The process stays in the platform's list and only stops playing, which is enough to
        // remove it from the sessions.
        platform->find(502)->running = 0;
        manager->refreshSessionsList();
        QCOMPARE(spy.size(), 2);
        QCOMPARE(pidsOf(manager->getCurrentSessions()), QList<quint64>{501});
    }

    void suppressionPausesAndCatchesUp()
    {
        platform->addApp(10, 501, QStringLiteral("com.a"), QStringLiteral("A"));
        makeManager();
        manager->refreshSessionsList();
        // The expected message has to be registered before the call that logs it and must match
        // exactly. Qt Test fails the test if a registered message does not appear.
        QTest::ignoreMessage(QtInfoMsg, "[AudioSessionManager] scan 已抑制");
        manager->setSuppressSessionRefresh(true);
        QVERIFY(manager->suppressSessionRefresh());
        // The counter is compared as well as the list, since an unchanged list alone would not
        // tell a skipped scan from a scan whose result was thrown away.
        const int queries = platform->processListQueries;
        platform->addApp(11, 502, QStringLiteral("com.b"), QStringLiteral("B"));
        manager->refreshSessionsList();
        QCOMPARE(platform->processListQueries, queries);
        QCOMPARE(manager->getCurrentSessions().size(), 1);

        QTest::ignoreMessage(QtInfoMsg, "[AudioSessionManager] scan 已恢复");
        manager->setSuppressSessionRefresh(false);
        // Attached after suppression has been lifted, so a signal sent from within the setter
        // would not be seen. The wait needs a refresh that comes from the event loop.
        QSignalSpy spy(manager.get(), &AudioSessionManager::sessionsListUpdated);
        // The timer's next tick catches up.
        QVERIFY(spy.wait(2500));
        QCOMPARE(manager->getCurrentSessions().size(), 2);
    }

    // The expected path ends right after the first .app component and keeps its slash. For the
    // nested helper, Name.app/ comes before Helper.app/, so the result is the outer application.
    // The suffix is matched by case, and a path without a bundle gives an empty string.
    void bundlePath_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("expected");
        QTest::newRow("app") << "/Applications/Name.app/Contents/MacOS/Name" << "/Applications/Name.app/";
        QTest::newRow("nested helper")
            << "/Applications/Name.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper"
            << "/Applications/Name.app/";
        QTest::newRow("no bundle") << "/usr/bin/afplay" << "";
        QTest::newRow("upper-case suffix is no bundle") << "/Applications/Name.APP/Contents/MacOS/Name" << "";
        QTest::newRow("empty") << "" << "";
    }

    void bundlePath()
    {
        QFETCH(QString, exe);
        QFETCH(QString, expected);
        QCOMPARE(AudioSessionAppInfo::bundlePathOf(exe), expected);
    }

    // Both pids do have an executable path in the fake. The empty results therefore come from the
    // check on the pid and not from a missing entry.
    void bundlePathNeedsAPositivePid()
    {
        platform->exePaths.insert(0, QStringLiteral("/Applications/Zero.app/Contents/MacOS/Zero"));
        platform->exePaths.insert(-3, QStringLiteral("/Applications/Neg.app/Contents/MacOS/Neg"));
        AudioSessionAppInfo info(platform);
        QVERIFY(info.appBundlePath(0).isEmpty());
        QVERIFY(info.appBundlePath(-3).isEmpty());
    }

    // The rows walk down the fallback chain by emptying one source after another: the name of the
    // pid's own bundle, the name of the application found by bundle id, the process name and at
    // last the bundle id itself. A trailing .app is cut from the first two, in lower case only.
    void displayName_data()
    {
        QTest::addColumn<QString>("bundleName");   // display name of the bundle path, "" none
        QTest::addColumn<QString>("idAppName");    // display name of the bundle id's path, "" none
        QTest::addColumn<QString>("procName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bundle, .app cut") << "Name.app" << "Other" << "proc" << "Name";
        QTest::newRow("bundle, .APP kept") << "Name.APP" << "" << "" << "Name.APP";
        QTest::newRow("bundle id path") << "" << "Found.app" << "proc" << "Found";
        QTest::newRow("process name") << "" << "" << "proc" << "proc";
        QTest::newRow("bundle id last") << "" << "" << "" << "com.example.id";
    }

    void displayName()
    {
        QFETCH(QString, bundleName);
        QFETCH(QString, idAppName);
        QFETCH(QString, procName);
        QFETCH(QString, expected);
        platform->exePaths.insert(77, QStringLiteral("/Applications/Name.app/Contents/MacOS/Name"));
        if (!bundleName.isEmpty())
            platform->displayNames.insert(QStringLiteral("/Applications/Name.app/"), bundleName);
        // The path for the bundle id is registered in all rows, even where it has no display name.
        // Finding a path is thus not enough, and the lookup has to go on to the process name.
        platform->appPaths.insert(QStringLiteral("com.example.id"), QStringLiteral("/Applications/Found.app"));
        if (!idAppName.isEmpty())
            platform->displayNames.insert(QStringLiteral("/Applications/Found.app"), idAppName);
        if (!procName.isEmpty())
            platform->procNames.insert(77, procName);
        AudioSessionAppInfo info(platform);
        QCOMPARE(info.appDisplayName(QStringLiteral("com.example.id"), 77), expected);
    }

    void helperProcessIsNamedAfterItsApplication()
    {
        platform->processes.push_back({20, 600, "com.example.app.helper"});
        // The path holds two bundles, but name and icon are registered for the outer one alone. A
        // lookup that stopped at Renderer.app would find neither.
        platform->exePaths.insert(
            600, QStringLiteral("/Applications/Name.app/Contents/Frameworks/Renderer.app/Contents/MacOS/Renderer"));
        platform->displayNames.insert(QStringLiteral("/Applications/Name.app/"), QStringLiteral("Name.app"));
        platform->fileIcons.insert(QStringLiteral("/Applications/Name.app/"), solidImage(Qt::green));
        makeManager();
        manager->refreshSessionsList();
        // value(0) gives a default session when the list is empty, so a failed scan shows up as a
        // failed comparison and not as an out-of-range access.
        const AudioSession s = manager->getCurrentSessions().value(0);
        QCOMPARE(s.sessionAliasName, QStringLiteral("Name"));
        QCOMPARE(decodeIcon(s.appIcon).pixelColor(32, 32), QColor(Qt::green));
    }

    // Each row clears the lowest bit still set, which removes the source that won the row before.
    // For example 0x1f has all five sources and gives red, 0x1e lacks the bundle path and gives
    // green, and 0x1c lacks the running icon too and gives blue.
    void iconChain_data()
    {
        QTest::addColumn<int>("sources");      // bit 0 bundle path, 1 running icon, 2 running path, 3 bundle id, 4 generic
        QTest::addColumn<QColor>("expected");  // invalid: no icon at all
        QTest::newRow("bundle path first") << 0x1f << QColor(Qt::red);
        QTest::newRow("running application") << 0x1e << QColor(Qt::green);
        QTest::newRow("running application's bundle") << 0x1c << QColor(Qt::blue);
        QTest::newRow("bundle id") << 0x18 << QColor(Qt::yellow);
        QTest::newRow("generic") << 0x10 << QColor(Qt::gray);
        QTest::newRow("none") << 0 << QColor();
    }

    void iconChain()
    {
        QFETCH(int, sources);
        QFETCH(QColor, expected);
        const qint64 pid = 88;
        // Set in all rows, so with bit 0 clear the bundle path is still found but has no icon. The
        // lookup must then move on to the next source.
        platform->exePaths.insert(pid, QStringLiteral("/Applications/Own.app/Contents/MacOS/Own"));
        if (sources & 1)
            platform->fileIcons.insert(QStringLiteral("/Applications/Own.app/"), solidImage(Qt::red, 128));
        if (sources & 2)
            platform->runningIcons.insert(pid, solidImage(Qt::green));
        if (sources & 4) {
            // This path is used as given, without a trailing slash, and the icon key below has to
            // be spelled the same way.
            platform->runningPaths.insert(pid, QStringLiteral("/Applications/Running.app"));
            platform->fileIcons.insert(QStringLiteral("/Applications/Running.app"), solidImage(Qt::blue));
        }
        if (sources & 8) {
            platform->appPaths.insert(QStringLiteral("com.own"), QStringLiteral("/Applications/ById.app"));
            platform->fileIcons.insert(QStringLiteral("/Applications/ById.app"), solidImage(Qt::yellow));
        }
        if (sources & 16)
            platform->generic = solidImage(Qt::gray, 16);
        AudioSessionAppInfo info(platform);
        const QString url = info.appIconDataUrl(QStringLiteral("com.own"), pid);
        if (!expected.isValid()) {
            QCOMPARE(url, QString());
            // Without an icon there is no image to decode, so the size and pixel checks do not
            // apply.
            return;
        }
        QVERIFY(url.startsWith(QStringLiteral("data:image/png;base64,")));
        const QImage image = decodeIcon(url);
        // The result has one fixed size whichever source it came from. Two opposite corners are
        // sampled, so an icon that does not fill the whole square fails.
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(image.pixelColor(0, 0), expected);
        QCOMPARE(image.pixelColor(63, 63), expected);
    }

    // Counts the platform's icon lookups to show that icons are cached. Two processes cost two
    // lookups, and five further refreshes cost none.
    void iconsAreRenderedOncePerProcess()
    {
        platform->addApp(10, 501, QStringLiteral("com.a"), QStringLiteral("A"));
        platform->addApp(11, 502, QStringLiteral("com.b"), QStringLiteral("B"));
        makeManager();
        manager->refreshSessionsList();
        const int lookups = platform->iconLookups;
        QCOMPARE(lookups, 2);
        const QList<AudioSession> first = manager->getCurrentSessions();
        for (int i = 0; i < 5; ++i)
            manager->refreshSessionsList();
        QCOMPARE(platform->iconLookups, lookups);
        QCOMPARE(manager->getCurrentSessions().at(1).appIcon, first.at(1).appIcon);

        // A process that leaves and comes back with a new pid gets its icon anew.
        platform->processes.pop_back();
        manager->refreshSessionsList();
        platform->addApp(12, 503, QStringLiteral("com.b"), QStringLiteral("B"));
        manager->refreshSessionsList();
        // One more lookup, three in all. Pid 503 has the same bundle id as 502 had, so an icon
        // kept by bundle id would leave the count at 2, while dropping the whole cache would raise
        // it to 4.
        QCOMPARE(platform->iconLookups, lookups + 1);
        QVERIFY(!manager->getCurrentSessions().at(1).appIcon.isEmpty());
    }

    // A device qualifies by its maker, matched by case, together with its name, which needs either
    // a capital R or a 2x2 in any case. The expected value is the device id, and 0 means that none
    // was found.
    void outputDeviceSearch_data()
    {
        QTest::addColumn<QList<FakeDevice>>("devices");
        QTest::addColumn<uint>("expected");
        QTest::newRow("maker and R") << QList<FakeDevice>{{5, "Kelvo Audio", "R2 Live"}} << 5u;
        QTest::newRow("small r") << QList<FakeDevice>{{5, "Kelvo", "r2"}} << 0u;
        QTest::newRow("2x2 any case") << QList<FakeDevice>{{5, "Kelvo", "x tonebench 2X2"}} << 5u;
        QTest::newRow("other maker") << QList<FakeDevice>{{5, "Other", "R2"}} << 0u;
        QTest::newRow("maker is case-sensitive") << QList<FakeDevice>{{5, "kelvo", "R2"}} << 0u;
        // Device 3 fails on its maker, while 5 and 6 both qualify. The answer 5 shows that list
        // order decides.
        QTest::newRow("first match wins")
            << QList<FakeDevice>{{3, "Other", "R1"}, {5, "Kelvo", "ToneBench 2x2"}, {6, "Kelvo", "R2"}} << 5u;
    }

    void outputDeviceSearch()
    {
        QFETCH(QList<FakeDevice>, devices);
        QFETCH(uint, expected);
        platform->deviceList.assign(devices.begin(), devices.end());
        makeManager();
        // No refresh comes before this, so the search reads the device list itself and does not
        // depend on the session list.
        QCOMPARE(manager->findOutputDeviceForTaps(), expected);
    }

    // Follows the routing calls through to the router. The recorded strings show their order and
    // the process object id, 10, into which the manager turns pid 501.
    void routing()
    {
        platform->deviceList = {{9, "Kelvo", "R2"}};
        platform->addApp(10, 501, QStringLiteral("com.a"), QStringLiteral("A"));
        makeManager();
        manager->refreshSessionsList();

        QTest::ignoreMessage(QtInfoMsg, "[AudioSessionManager] setProcessEndpoint pid=501 空通道名,忽略");
        // An empty channel name is accepted without assigning anything, but the output device has
        // already been passed on by then.
        QVERIFY(manager->setProcessEndpoint(501, QString(), true));
        QCOMPARE(router->calls, QStringList{"setR2Device 9"});

        router->calls.clear();
        QTest::ignoreMessage(QtWarningMsg, "[AudioSessionManager] 未找到 pid=999 的进程对象");
        // The device is set here too before the pid is looked up, so an unknown pid leaves that
        // one call behind and returns false.
        QVERIFY(!manager->setProcessEndpoint(999, QStringLiteral("Playback 1/2"), true));
        QCOMPARE(router->calls, QStringList{"setR2Device 9"});

        router->calls.clear();
        QTest::ignoreMessage(QtInfoMsg, "[AudioSessionManager] assign pid=501 proc=10 -> 'Playback 1/2' OK");
        QVERIFY(manager->setProcessEndpoint(501, QStringLiteral("Playback 1/2"), false));
        QCOMPARE(router->calls, (QStringList{"setR2Device 9", "assign Playback 1/2 10"}));

        // A refusal by the router has to reach the caller as false, with FAIL in the log.
        router->assignResult = false;
        QTest::ignoreMessage(QtInfoMsg, "[AudioSessionManager] assign pid=501 proc=10 -> 'Playback 3/4' FAIL");
        QVERIFY(!manager->setProcessEndpoint(501, QStringLiteral("Playback 3/4"), false));

        // A process that ended is still found, so it can be released.
        router->calls.clear();
        platform->processes.clear();
        // This refresh empties the session list. The release below works only because the manager
        // still remembers which object belonged to pid 501.
        manager->refreshSessionsList();
        QTest::ignoreMessage(QtInfoMsg, "[AudioSessionManager] setProcessToDefaultEndpoint pid=501 proc=10 -> 停止 tap");
        QVERIFY(manager->setProcessToDefaultEndpoint(501, true, true));
        QCOMPARE(router->calls, QStringList{"unassignProc 10"});

        router->calls.clear();
        QTest::ignoreMessage(QtWarningMsg, "[AudioSessionManager] setProcessToDefaultEndpoint: 未找到 pid=7 的进程对象");
        // A pid that was never listed has no remembered object, so the call fails before it
        // reaches the router.
        QVERIFY(!manager->setProcessToDefaultEndpoint(7, true, true));
        QVERIFY(router->calls.isEmpty());
    }

    // Of the four calls, the first is dropped for its empty session name and the third because it
    // repeats the pair before it. The second and fourth are announced.
    void selectionIsAnnouncedOncePerPair()
    {
        makeManager();
        QSignalSpy spy(manager.get(), &AudioSessionManager::sessionSelectionChanged);
        manager->updateSessionSelection(QString(), QStringLiteral("Playback 1/2"));
        manager->updateSessionSelection(QStringLiteral("com.a"), QStringLiteral("Playback 1/2"));
        manager->updateSessionSelection(QStringLiteral("com.a"), QStringLiteral("Playback 1/2"));
        QCOMPARE(spy.size(), 1);
        manager->updateSessionSelection(QStringLiteral("com.a"), QStringLiteral("Playback 3/4"));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("Playback 3/4"));
    }

    void popupsAndServiceStubs()
    {
        makeManager();
        QSignalSpy spy(manager.get(), &AudioSessionManager::closeAllSessionPopupsRequested);
        // Called by name through the meta-object, once without the argument, to show that the
        // method can be invoked that way and that its default is an empty channel.
        QVERIFY(QMetaObject::invokeMethod(manager.get(), "closeAllSessionPopups"));
        QVERIFY(QMetaObject::invokeMethod(manager.get(), "closeAllSessionPopups", Q_ARG(QString, "Playback 3/4")));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QString());
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Playback 3/4"));
        QVERIFY(!manager->isHostUsingAdminPrivileges());
        QVERIFY(manager->initialize());
        manager->onConnectDeviceChanged(QStringLiteral("KT40 Live"));
        QCOMPARE(manager->currentDevice(), QStringLiteral("KT40 Live"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output must be included at the
// end. Without it the meta-object code would be missing when linking.
TB_TEST_GUI_MAIN(TestAudioSessionManager)
#include "tst_audiosessionmanager.moc"
