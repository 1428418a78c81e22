// What a scan worker's end leaves to a fresh worker: which folders are
// scanned again, without which plug-in file, and which plug-ins are not
// reported twice.
#include "TestMain.h"

#include "ScanRetryPlan.h"

class TestScanRetryPlan : public QObject
{
    Q_OBJECT

private slots:
    void end_data();
    void end();
    void retriesLeaveOutEveryFileThatTookAWorkerDown();
    void aFileAlreadyLeftOutIsNotRetriedAgain();
    void pluginsReportedBeforeAreNotReportedAgain();
    void onlyAFileBeingLoadedIsBlamed();
};

void TestScanRetryPlan::end_data()
{
    QTest::addColumn<QString>("loading"); // the file named by "probing" without its "probed"
    QTest::addColumn<bool>("hung");       // stopped because that file took too long
    QTest::addColumn<bool>("abnormal");   // crashed or exited with an error
    QTest::addColumn<bool>("sessionGoesOn");
    QTest::addColumn<QStringList>("done");  // folders that count as scanned now
    QTest::addColumn<QStringList>("retry"); // a fresh worker's folders; empty: none
    QTest::addColumn<QString>("skipped");

    // Folders A, B and C; A is finished.
    const QStringList bc {"/fx/B", "/fx/C"};
    const QStringList all {"/fx/A", "/fx/B", "/fx/C"};
    QTest::newRow("died in a file") << "/fx/B/crash.pbx" << false << true << true << QStringList {"/fx/A"} << bc
                                    << "/fx/B/crash.pbx";
    QTest::newRow("died between files") << QString() << false << true << true << all << QStringList() << QString();
    QTest::newRow("stopped on request while loading")
        << "/fx/B/slow.pbx" << false << false << true << all << QStringList() << QString();
    QTest::newRow("hung, then answered the stop") << "/fx/B/hold.pbx" << true << false << true << QStringList {"/fx/A"}
                                                   << bc << "/fx/B/hold.pbx";
    QTest::newRow("hung, then killed") << "/fx/B/hold.pbx" << true << true << true << QStringList {"/fx/A"} << bc
                                       << "/fx/B/hold.pbx";
    QTest::newRow("died in a file, scan stopped") << "/fx/B/crash.pbx" << false << true << false << all << QStringList()
                                                  << QString();
    QTest::newRow("hung, scan stopped") << "/fx/B/hold.pbx" << true << false << false << all << QStringList() << QString();
}

void TestScanRetryPlan::end()
{
    QFETCH(QString, loading);
    QFETCH(bool, hung);
    QFETCH(bool, abnormal);
    QFETCH(bool, sessionGoesOn);
    QFETCH(QStringList, done);
    QFETCH(QStringList, retry);
    QFETCH(QString, skipped);

    ScanRetryPlan plan({"/fx/A", "/fx/B", "/fx/C"});
    plan.folderDone("/fx/A");
    if (!loading.isEmpty())
        plan.fileLoading(loading);
    if (hung)
        QVERIFY(plan.blameLoadingFile());

    const ScanRetryPlan::End end = plan.end(abnormal, sessionGoesOn);
    QCOMPARE(end.doneFolders, done);
    QCOMPARE(end.skippedFile, skipped);
    QCOMPARE(end.retry.has_value(), !retry.isEmpty());
    if (!end.retry)
        return;
    QCOMPARE(end.retry->folders(), retry);
    QCOMPARE(end.retry->skippedFiles(), QStringList {skipped});
    // The fresh worker starts with nothing loading and nothing blamed.
    QVERIFY(end.retry->loadingFile().isEmpty());
    QVERIFY(end.retry->blamedFile().isEmpty());
}

void TestScanRetryPlan::retriesLeaveOutEveryFileThatTookAWorkerDown()
{
    ScanRetryPlan first({"/fx/A", "/fx/B"});
    first.fileLoading("/fx/A/one.pbx");
    const ScanRetryPlan::End firstEnd = first.end(true, true);
    QVERIFY(firstEnd.retry);

    // The fresh worker gets through A and dies in B.
    ScanRetryPlan second = *firstEnd.retry;
    QCOMPARE(second.folders(), (QStringList {"/fx/A", "/fx/B"}));
    second.fileLoading("/fx/A/two.pbx");
    second.fileLoaded();
    second.folderDone("/fx/A");
    second.fileLoading("/fx/B/three.pbx");
    const ScanRetryPlan::End secondEnd = second.end(true, true);
    QCOMPARE(secondEnd.doneFolders, QStringList {"/fx/A"});
    QVERIFY(secondEnd.retry);
    QCOMPARE(secondEnd.retry->folders(), QStringList {"/fx/B"});
    QCOMPARE(secondEnd.retry->skippedFiles(), (QStringList {"/fx/A/one.pbx", "/fx/B/three.pbx"}));

    // The last one finishes B: nothing is left to plan.
    ScanRetryPlan third = *secondEnd.retry;
    third.folderDone("/fx/B");
    const ScanRetryPlan::End thirdEnd = third.end(false, true);
    QCOMPARE(thirdEnd.doneFolders, QStringList {"/fx/B"});
    QVERIFY(!thirdEnd.retry);
}

void TestScanRetryPlan::aFileAlreadyLeftOutIsNotRetriedAgain()
{
    ScanRetryPlan first({"/fx/A"});
    first.fileLoading("/fx/A/crash.pbx");
    const ScanRetryPlan::End firstEnd = first.end(true, true);
    QVERIFY(firstEnd.retry);

    // A worker told to leave the file out dies "in" it all the same (a second
    // name for one file, say): scanning again would never end.
    ScanRetryPlan second = *firstEnd.retry;
    second.fileLoading("/fx/A/crash.pbx");
    const ScanRetryPlan::End secondEnd = second.end(true, true);
    QVERIFY(!secondEnd.retry);
    QCOMPARE(secondEnd.doneFolders, QStringList {"/fx/A"});
    QVERIFY(secondEnd.skippedFile.isEmpty());

    // Nor when every folder was finished before it died.
    ScanRetryPlan finished({"/fx/A"});
    finished.folderDone("/fx/A");
    finished.fileLoading("/fx/A/late.pbx");
    QVERIFY(!finished.end(true, true).retry);
}

void TestScanRetryPlan::pluginsReportedBeforeAreNotReportedAgain()
{
    ScanRetryPlan first({"/fx/A", "/fx/B"});
    QVERIFY(first.report("/fx/A", "/fx/A/gain.pbx|Gain"));
    QVERIFY(first.report("/fx/B", "/fx/B/multi.pbx|Multi A"));
    first.fileLoading("/fx/B/crash.pbx");
    ScanRetryPlan second = *first.end(true, true).retry;

    // What the first worker reported from B is not reported again; the same
    // plug-in found in another folder still is (each folder reports its own).
    QVERIFY(!second.report("/fx/B", "/fx/B/multi.pbx|Multi A"));
    QVERIFY(second.report("/fx/B", "/fx/B/multi.pbx|Multi B"));
    QVERIFY(second.report("/fx/C", "/fx/B/multi.pbx|Multi A"));

    // And a third worker knows what both reported.
    second.fileLoading("/fx/B/other.pbx");
    ScanRetryPlan third = *second.end(true, true).retry;
    QVERIFY(!third.report("/fx/B", "/fx/B/multi.pbx|Multi A"));
    QVERIFY(!third.report("/fx/B", "/fx/B/multi.pbx|Multi B"));
    QVERIFY(third.report("/fx/B", "/fx/B/zeta.pbx|Zeta"));
}

void TestScanRetryPlan::onlyAFileBeingLoadedIsBlamed()
{
    ScanRetryPlan plan({"/fx/A"});
    QVERIFY(!plan.blameLoadingFile());
    plan.fileLoading("/fx/A/hold.pbx");
    QVERIFY(plan.blameLoadingFile());
    QVERIFY(!plan.blameLoadingFile()); // once
    // The file loads after all and the next one starts: the blame stays with
    // the one the worker was stopped for.
    plan.fileLoaded();
    plan.fileLoading("/fx/A/next.pbx");
    const ScanRetryPlan::End end = plan.end(true, true);
    QCOMPARE(end.skippedFile, QStringLiteral("/fx/A/hold.pbx"));
}

TB_TEST_GUILESS_MAIN(TestScanRetryPlan)
#include "tst_scanretryplan.moc"
