// Scans that follow each other on real Plugsift workers: a second scan
// right after a stop, one started during a scan, and folders edited while a
// scan runs.
#include "ScanRig.h"
#include "TestMain.h"

using namespace scanrig;

class TestScanPoolRestart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondScanRightAfterStop();
    void startDuringScanFinishesOnce();
    void foldersEditedDuringScan();

private:
    void waitForWorkers(int count);
};

void TestScanPoolRestart::init()
{
    qunsetenv("PBX_HOLD_FILE");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while")));
}

void TestScanPoolRestart::cleanup()
{
    // No worker and no result file outlives a test.
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    QCOMPARE(resultFiles(), QStringList());
}

void TestScanPoolRestart::waitForWorkers(int count)
{
    QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), count, 10000);
}

void TestScanPoolRestart::secondScanRightAfterStop()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder("slow", {{PBX_SLOW_SCAN, "a_slow.pbx"}, {PBX_GAIN, "b_gain.pbx"}}));
    ScanWatch watch(&model);

    model.setScanState(true);
    waitForWorkers(1);
    const qint64 first = childProcesses().constFirst();
    model.setScanState(false);
    // While the first worker is still stopping, the second scan replaces it.
    model.setScanState(true);
    QVERIFY(model.scanState());
    QTRY_VERIFY_WITH_TIMEOUT(!childProcesses().contains(first), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 20000);
    QCOMPARE(watch.state.size(), 2); // never off in between
    QVERIFY(watch.names().contains("Slow Scan"));
    QVERIFY(watch.names().contains("Gain"));
}

void TestScanPoolRestart::startDuringScanFinishesOnce()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder("slow", {{PBX_SLOW_SCAN, "slow.pbx"}}));
    model.addPath(fx.folder("other", {{PBX_GAIN, "gain.pbx"}}));
    ScanWatch watch(&model);

    model.setScanState(true);
    waitForWorkers(2);
    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 20000);
    QCOMPARE(watch.state.size(), 2);
    QVERIFY(watch.names().contains("Slow Scan"));
    QTest::qWait(100);
    QCOMPARE(watch.finished.size(), 1);
}

void TestScanPoolRestart::foldersEditedDuringScan()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder("A", {{PBX_SLOW_SCAN, "slow.pbx"}}));
    model.addPath(fx.folder("B", {{PBX_GAIN, "gain.pbx"}}));
    const QString c = fx.folder("C", {{PBX_MULTI, "multi.pbx"}});
    ScanWatch watch(&model);

    model.setScanState(true);
    waitForWorkers(2);
    model.addPath(c);
    model.removeAt(0);
    QCOMPARE(model.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 20000);
    // The scan keeps the folders it started with.
    QCOMPARE(watch.names(), (QStringList{"Gain", "Slow Scan"}));

    watch.found.clear();
    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 2, 20000);
    QCOMPARE(watch.names(), (QStringList{"Gain", "Multi A", "Multi B"}));
}

TB_TEST_MAIN(TestScanPoolRestart)
#include "tst_scanpool_restart.moc"
