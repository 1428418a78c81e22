// Stopping the scan folder model's real Plugsift workers: a slow plug-in
// stopped midway, a hung one stopped gracefully or killed after the stop
// timeout.
#include "ScanRig.h"
#include "TestMain.h"

using namespace scanrig;

class TestScanPoolStop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stopDuringSlowScan();
    void hungWorkerStopsGracefully();
    void hungWorkerIsKilledAfterTheStopTimeout();

private:
    // Starts the scan and waits until its worker is inside the probe of file.
    void startAndEnterTheProbe(ScanPathListModel& model, const QString& file);
    // For a stop the worker answers by itself: once the plug-in's entry
    // returns, or after it gave up on it (two seconds), the worker exits
    // under the sanitizers, which on a busy machine outlasts the pool's
    // five-second kill delay. The delay is put out of reach, so a kill
    // still means that the worker did not end.
    static void leaveTheEndToTheWorker(ScanPathListModel& model);
};

void TestScanPoolStop::init()
{
    qunsetenv("PBX_HOLD_FILE");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while")));
}

void TestScanPoolStop::cleanup()
{
    // No worker and no result file outlives a test.
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    QCOMPARE(resultFiles(), QStringList());
}

void TestScanPoolStop::startAndEnterTheProbe(ScanPathListModel& model, const QString& file)
{
    model.setScanState(true);
    // However long the worker takes to start on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(loadsLogged(file), 1, 60000);
}

void TestScanPoolStop::leaveTheEndToTheWorker(ScanPathListModel& model)
{
    DirectoryScanPool::Settings settings;
    settings.stopKillDelayMs = 60000;
    model.scanPool()->setSettings(settings);
}

void TestScanPoolStop::stopDuringSlowScan()
{
    Fixture fx;
    ScanPathListModel model;
    leaveTheEndToTheWorker(model);
    const QString slow = fx.folder("slow", {{PBX_SLOW_SCAN, "a_slow.pbx"}, {PBX_GAIN, "b_gain.pbx"}});
    model.addPath(slow);
    ScanWatch watch(&model);
    QTest::failOnWarning(QRegularExpression("stop timed out|finished abnormally"));

    startAndEnterTheProbe(model, slow + QStringLiteral("/a_slow.pbx"));
    model.setScanState(false);
    QVERIFY(model.scanState()); // until the worker has ended
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 60000);
    QVERIFY(!model.scanState());
    QCOMPARE(model.scanProgress(), 0.0f);
    QVERIFY(!watch.names().contains("Gain")); // its folder was never finished
}

void TestScanPoolStop::hungWorkerStopsGracefully()
{
    Fixture fx;
    ScanPathListModel model;
    leaveTheEndToTheWorker(model);
    const QString held = fx.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}});
    model.addPath(held);
    ScanWatch watch(&model);
    QTest::failOnWarning(QRegularExpression("stop timed out|finished abnormally"));

    startAndEnterTheProbe(model, held + QStringLiteral("/hold.pbx"));
    // The worker gives up on the stuck probe and answers "stopped".
    model.setScanState(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 60000);
    QVERIFY(!model.scanState());
}

void TestScanPoolStop::hungWorkerIsKilledAfterTheStopTimeout()
{
    Fixture fx;
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    settings.stopKillDelayMs = 300; // before the worker itself gives up on the probe
    model.scanPool()->setSettings(settings);
    const QString held = fx.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}});
    model.addPath(held);
    ScanWatch watch(&model);
    QTest::ignoreMessage(QtWarningMsg, "[ScanPathListModel] Directory scan stop timed out, killing workers");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Directory scan worker process error:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("finished abnormally, exitCode= 9"));

    startAndEnterTheProbe(model, held + QStringLiteral("/hold.pbx"));
    model.setScanState(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 10000);
    QVERIFY(!model.scanState());
}

TB_TEST_MAIN(TestScanPoolStop)
#include "tst_scanpool_stop.moc"
