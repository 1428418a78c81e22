// The scan pool where timing could lead it astray: the kill timer of a stop
// must spare the next scan's workers, a stop asked before a worker started
// must follow its folders, and a model destroyed mid-scan (the program
// quitting, also with every worker stuck in a plug-in) leaves no worker and
// no file behind.
#include "ScanRig.h"
#include "TestMain.h"

#include <QElapsedTimer>

#include <memory>

using namespace scanrig;

class TestScanPoolFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void staleKillTimerSparesTheNextScan();
    void stopBeforeStartFollowsTheFolders();
    void destroyedModelEndsItsWorkers();
    void quitWithFourHungWorkersEndsThemAll();
};

void TestScanPoolFaults::init()
{
    qunsetenv("PBX_HOLD_FILE");
}

void TestScanPoolFaults::cleanup()
{
    qunsetenv("PBX_HOLD_FILE");
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(childProcesses("fakesift.sh").isEmpty(), 10000);
    QCOMPARE(resultFiles(), QStringList());
}

void TestScanPoolFaults::staleKillTimerSparesTheNextScan()
{
    Fixture fx;
    const QString gate = fx.path() + QStringLiteral("/open");
    qputenv("PBX_HOLD_FILE", QFile::encodeName(gate));
    ScanPathListModel model;
    DirectoryScanPool::Settings settings;
    // Long enough for the first worker to end on a loaded machine.
    settings.stopKillDelayMs = 5000;
    model.scanPool()->setSettings(settings);
    model.addPath(fx.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}}));
    ScanWatch watch(&model);
    QTest::failOnWarning(QRegularExpression("stop timed out|finished abnormally"));

    // A first scan stopped, whose worker ends within the kill delay.
    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(loadsLogged(fx.path() + QStringLiteral("/held/")), 1, 60000);
    QElapsedTimer sinceStop;
    sinceStop.start();
    model.setScanState(false);
    QFile(gate).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, settings.stopKillDelayMs);

    // The next scan's worker is held in its plug-in until that stop's kill
    // timer has fired: it must not be killed.
    const QString nextGate = fx.path() + QStringLiteral("/open-next");
    qputenv("PBX_HOLD_FILE", QFile::encodeName(nextGate));
    model.removeAt(0);
    model.addPath(fx.folder("next", {{PBX_HOLD_SCAN, "a_hold.pbx"}, {PBX_GAIN, "b_gain.pbx"}}));
    watch.found.clear();
    model.setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), 1, 10000);
    // An absence has no event to wait on: the timer's time, and a margin.
    QTRY_VERIFY_WITH_TIMEOUT(sinceStop.elapsed() > settings.stopKillDelayMs + 1000, 2 * settings.stopKillDelayMs);
    QCOMPARE(childProcesses().size(), 1);
    QFile(nextGate).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 2, 20000);
    QCOMPARE(watch.names(), (QStringList{"Gain", "Hold Scan"}));
}

void TestScanPoolFaults::stopBeforeStartFollowsTheFolders()
{
    Fixture fx;
    ScanPathListModel model;
    model.addPath(fx.folder("slow", {{PBX_SLOW_SCAN, "a_slow.pbx"}, {PBX_GAIN, "b_gain.pbx"}}));
    ScanWatch watch(&model);
    QTest::failOnWarning(QRegularExpression("stop timed out|finished abnormally"));

    // Both in one turn of the event loop: the worker has not started yet.
    model.setScanState(true);
    model.setScanState(false);
    QTRY_COMPARE_WITH_TIMEOUT(watch.finished.size(), 1, 10000);
    // Stopped before its first poll: had "STOP" overtaken the folders, the
    // worker would have scanned them all.
    QCOMPARE(watch.names(), QStringList());
}

void TestScanPoolFaults::destroyedModelEndsItsWorkers()
{
    Fixture fx;
    auto model = std::make_unique<ScanPathListModel>();
    model->addPath(fx.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}}));
    model->addPath(fx.folder("other", {{PBX_GAIN, "gain.pbx"}}));
    model->setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(resultFiles().size(), 2, 10000);
    model.reset();
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(resultFiles(), QStringList());
}

void TestScanPoolFaults::quitWithFourHungWorkersEndsThemAll()
{
    Fixture fx;
    auto model = std::make_unique<ScanPathListModel>();
    for (int i = 0; i < 4; ++i)
        model->addPath(fx.folder(QStringLiteral("held%1").arg(i), {{PBX_HOLD_SCAN, "hold.pbx"}}));
    model->setScanState(true);
    QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), 4, 10000);
    // Each worker is inside its plug-in.
    QTRY_COMPARE_WITH_TIMEOUT(loadsLogged(fx.path() + QStringLiteral("/held")), 4, 60000);

    // As the program's quit destroys it: every worker has ended when it is gone.
    model.reset();
    QVERIFY(childProcesses().isEmpty());
    QCOMPARE(resultFiles(), QStringList());
}

TB_TEST_MAIN(TestScanPoolFaults)
#include "tst_scanpool_faults.moc"
