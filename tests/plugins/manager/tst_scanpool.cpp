// The scan folder model running real Plugsift workers over the test
// plug-ins: a normal scan, a worker that crashes, a plug-in that crashes or
// hangs its worker among several folders (only it is lost), four workers for
// ten folders, a missing worker program.
#include "ScanRig.h"
#include "TestMain.h"

using namespace scanrig;

class TestScanPool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scansFoldersOnRealWorkers();
    void crashingWorkerLeavesTheOthersScanning();
    void crashingPluginLosesOnlyItself();
    void hangingPluginLosesOnlyItself();
    void tenFoldersOnFourWorkers();
    void missingWorkerEndsAtOnce();

private:
    void waitForWorkers(int count);
};

void TestScanPool::init()
{
    qunsetenv("PBX_HOLD_FILE");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while")));
}

void TestScanPool::cleanup()
{
    // No worker and no result file outlives a test.
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    QCOMPARE(resultFiles(), QStringList());
}

void TestScanPool::waitForWorkers(int count)
{
    QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), count, 10000);
}

void TestScanPool::scansFoldersOnRealWorkers()
{
    Fixture fx;
    ScanPathListModel model;
    const QString a = fx.folder("A", {{PBX_GAIN, "gain.pbx"}});
    const QString b = fx.folder("B", {{PBX_MULTI, "multi.pbx"}});
    const QString c = fx.folder(QStringLiteral("插件 Ordner"), {{PBX_UNICODE, QStringLiteral("Hall ä.pbx")}});
    for (const QString& folder : {a, b, c})
        model.addPath(folder);
    ScanWatch watch(&model);

    model.setScanState(true);
    QVERIFY(model.scanState());
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 20000);

    QCOMPARE(watch.names(), (QStringList{"Gain", QStringLiteral("Hall 混响 Größe"), "Multi A", "Multi B"}));
    QVERIFY(watch.paths().contains(c + QStringLiteral("/Hall ä.pbx")));
    for (const QList<QVariant>& args : watch.found) {
        QCOMPARE(args.at(4).toString(), QStringLiteral("PBX"));
        QCOMPARE(args.at(5).toInt(), 2);
    }
    QVERIFY(!model.scanState());
    QCOMPARE(model.scanProgress(), 0.0f);
    QCOMPARE(watch.state.size(), 2); // on at the start, off at the end
    // The progress climbed to 1 before the reset to 0 at the end.
    QVERIFY(watch.progress.size() >= 2);
    QCOMPARE(watch.progress.last(), 0.0f);
    QCOMPARE(watch.progress.at(watch.progress.size() - 2), 1.0f);
    QVERIFY(std::is_sorted(watch.progress.begin(), watch.progress.end() - 1));
    QTest::qWait(50);
    QCOMPARE(watch.finished.size(), 1);
}

void TestScanPool::crashingWorkerLeavesTheOthersScanning()
{
    Fixture fx;
    ScanPathListModel model;
    // The slow plug-in holds the crashing worker long enough for one sync of
    // what it found before.
    model.addPath(fx.folder("bad", {{PBX_GAIN, "a_gain.pbx"}, {PBX_SLOW_SCAN, "m_slow.pbx"}, {PBX_CRASH_SCAN, "z_crash.pbx"}}));
    model.addPath(fx.folder("good", {{PBX_MULTI, "multi.pbx"}}));
    ScanWatch watch(&model);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Directory scan worker process error:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("finished abnormally, exitCode= 11"));

    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 20000);
    QVERIFY(watch.names().contains("Gain"));
    QVERIFY(watch.names().contains("Multi A"));
    QVERIFY(watch.names().contains("Multi B"));
    QVERIFY(!model.scanState());
}

void TestScanPool::crashingPluginLosesOnlyItself()
{
    Fixture fx;
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    settings.maxWorkers = 1; // every folder on the one worker that crashes
    model.scanPool()->setSettings(settings);
    const QString first = fx.folder("1", {{PBX_GAIN, "a_gain.pbx"}, {PBX_CRASH_SCAN, "m_crash.pbx"},
                                          {PBX_UNICODE, "z_hall.pbx"}});
    model.addPath(first);
    model.addPath(fx.folder("2", {{PBX_MULTI, "multi.pbx"}}));
    model.addPath(fx.folder("3", {{PBX_TIMED_SCAN, "timed.pbx"}}));
    ScanWatch watch(&model);
    MessageLog log;
    QSignalSpy skipped(&model, &ScanPathListModel::skippedPluginsChanged);
    const QString crash = first + QStringLiteral("/m_crash.pbx");
    const QStringList everyOther{"Gain", QStringLiteral("Hall 混响 Größe"), "Multi A", "Multi B", "Timed Scan"};

    for (int round = 0; round < 2; ++round) {
        watch.found.clear();
        model.setScanState(true);
        // A new scan starts without the last one's list.
        QVERIFY(model.skippedPlugins().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), round + 1, 30000);
        // Every other plug-in of every folder, each once.
        QCOMPARE(watch.names(), everyOther);
        QCOMPARE(model.skippedPlugins(), QStringList{crash});
        QVERIFY(!model.scanState());
    }
    QCOMPARE(skipped.size(), 3); // filled, emptied, filled
    QVERIFY(log.contains(QStringLiteral("Plug-in stopped its scan worker, scanning its folders again without it: \"%1\"").arg(crash)));
}

void TestScanPool::hangingPluginLosesOnlyItself()
{
    Fixture fx;
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    settings.maxWorkers = 1;
    settings.probeTimeoutMs = 1000;
    model.scanPool()->setSettings(settings);
    const QString held = fx.folder("1", {{PBX_GAIN, "a_gain.pbx"}, {PBX_HOLD_SCAN, "m_hold.pbx"}, {PBX_MULTI, "z_multi.pbx"}});
    model.addPath(held);
    model.addPath(fx.folder("2", {{PBX_TIMED_SCAN, "timed.pbx"}}));
    ScanWatch watch(&model);
    MessageLog log;
    QTest::failOnWarning(QRegularExpression("stop timed out"));

    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 30000);
    // The worker was stopped, not killed; its folder's other plug-ins and the
    // next folder were scanned by a fresh one.
    QCOMPARE(watch.names(), (QStringList{"Gain", "Multi A", "Multi B", "Timed Scan"}));
    QCOMPARE(model.skippedPlugins(), QStringList{held + QStringLiteral("/m_hold.pbx")});
    QVERIFY(log.contains(QStringLiteral("Plug-in did not load within 1000 ms, stopping its scan worker: \"%1/m_hold.pbx\"").arg(held)));
}

void TestScanPool::tenFoldersOnFourWorkers()
{
    Fixture fx;
    ScanPathListModel model;
    for (int i = 0; i < 10; ++i)
        model.addPath(fx.folder(QStringLiteral("F%1").arg(i), {{PBX_GAIN, QStringLiteral("gain%1.pbx").arg(i)}}));
    ScanWatch watch(&model);
    MessageLog log;

    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 30000);
    QCOMPARE(watch.found.size(), 10);
    QVERIFY(log.contains("dispatchDirectoryScanWorkers pending= 10 running= 0 start= 4"));
}

void TestScanPool::missingWorkerEndsAtOnce()
{
    Fixture fx;
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    settings.workerProgram = fx.path() + QStringLiteral("/no/Plugsift");
    model.scanPool()->setSettings(settings);
    model.addPath(fx.folder("A", {{PBX_GAIN, "gain.pbx"}}));
    ScanWatch watch(&model);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Directory scan worker not found:"));

    model.setScanState(true);
    QTRY_COMPARE(watch.finished.size(), 1);
    QVERIFY(watch.found.isEmpty());
    QVERIFY(!model.scanState());
}

TB_TEST_MAIN(TestScanPool)
#include "tst_scanpool.moc"
