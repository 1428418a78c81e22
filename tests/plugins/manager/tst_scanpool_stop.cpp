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
    void startAndEnterTheProbe(ScanPathListModel& model);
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

void TestScanPoolStop::startAndEnterTheProbe(ScanPathListModel& model)
{
    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), 1, 10000);
    QTest::qWait(300); // the worker is inside the first plug-in's probe
}

void TestScanPoolStop::stopDuringSlowScan()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder("slow", {{PBX_SLOW_SCAN, "a_slow.pbx"}, {PBX_GAIN, "b_gain.pbx"}}));
    ScanWatch watch(&model);
    QTest::failOnWarning(QRegularExpression("stop timed out|finished abnormally"));

    startAndEnterTheProbe(model);
    model.setScanState(false);
    QVERIFY(model.scanState()); // until the worker has ended
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 10000);
    QVERIFY(!model.scanState());
    QCOMPARE(model.scanProgress(), 0.0f);
    QVERIFY(!watch.names().contains("Gain")); // its folder was never finished
}

void TestScanPoolStop::hungWorkerStopsGracefully()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}}));
    ScanWatch watch(&model);
    QTest::failOnWarning(QRegularExpression("stop timed out|finished abnormally"));

    startAndEnterTheProbe(model);
    // The worker gives up on the stuck probe and answers "stopped" before
    // the five seconds run out.
    model.setScanState(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 10000);
    QVERIFY(!model.scanState());
}

void TestScanPoolStop::hungWorkerIsKilledAfterTheStopTimeout()
{
    Fixture fx;
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    settings.stopKillDelayMs = 300; // before the worker itself gives up on the probe
    model.scanPool()->setSettings(settings);
    model.addPath(fx.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}}));
    ScanWatch watch(&model);
    QTest::ignoreMessage(QtWarningMsg, "[ScanPathListModel] Directory scan stop timed out, killing workers");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Directory scan worker process error:"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("finished abnormally, exitCode= 9"));

    startAndEnterTheProbe(model);
    model.setScanState(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 10000);
    QVERIFY(!model.scanState());
}

TB_TEST_MAIN(TestScanPoolStop)
#include "tst_scanpool_stop.moc"
