// The package download against the maker's servers on 127.0.0.1: the
// guards, a checked download over HTTPS, reuse within a run, stopping, and
// one transfer at a time.
#include "TestMain.h"
#include "UpdateTestSupport.h"

#include <algorithm>

using namespace updatetest;

// Runs the download manager against a local server that can be told to throttle, redirect or
// refuse, and judges each case by three things: the signals sent, the files on disk and the
// requests the server recorded. A test first sets the server's behaviour and version answer, then
// gets a manager that has finished its update check, attaches its spies and starts the download.
// That order matters, because the check reads the version answer. All tests share one server
// through the fixture, which is reset before and finished after each test function and data row.
class TestAppVersionDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // When this check fails, Qt Test runs none of the test functions, so they may take a
        // running server for granted.
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
    }
    void init() { m_fixture.reset(); }
    // Qt Test calls this even when a QVERIFY has returned early from the test, so work that must
    // be done whatever the outcome belongs here and not at the end of a test body.
    void cleanup() { m_fixture.finish(); }

    void guardsReportAtOnce_data();
    void guardsReportAtOnce();
    void downloadsCheckedPackageOverHttps();
    void reusesPackageOfThisRun();
    void downloadsAgainWhenKeptPackageChanged();
    void packageTakesItsNameOnlyAfterChecks_data();
    void packageTakesItsNameOnlyAfterChecks();
    void sameOriginRedirectIsFollowed();
    void secondStartDuringDownloadChangesNothing();
    void stopDuringTransferRemovesPartialFile();
    void quitDuringTransferLeavesNoPartialFile();
    void stopDuringRetryWaitCancelsRetry();
    void restartDuringRetryWaitRunsOneTransfer();

private:
    DownloadFixture m_fixture;
};

void TestAppVersionDownload::guardsReportAtOnce_data()
{
    // The guard word picks the branches in guardsReportAtOnce(). A word with no branch there would
    // get a checked, online manager and start a real download.
    QTest::addColumn<QString>("guard");
    QTest::addColumn<QString>("message");

    QTest::newRow("offline") << "offline" << "Network unavailable";
    QTest::newRow("no check yet") << "unchecked" << "Download URL is empty";
    QTest::newRow("package server not https") << "insecure" << kFailedMessage;
}

// Breaks one precondition per row and expects the error before startDownload() returns. The
// manager is built from seams here because the rows swap the package server, skip the check or
// change the reachability later.
void TestAppVersionDownload::guardsReportAtOnce()
{
    QFETCH(QString, guard);
    QFETCH(QString, message);

    // seamsFor() hands the reachability object out through this pointer. It is used after the
    // seams have moved into the manager, and only while that manager lives.
    SetReachability* reachability = nullptr;
    AppVersionManager::Seams seams = updatetest::seamsFor(m_fixture.server, &reachability);
    // Must be changed before the seams are moved into the manager. The check below still has to
    // succeed with this server, so that startDownload() is what refuses it.
    if (guard == QLatin1String("insecure"))
        seams.servers.releasePackageServer = QStringLiteral("http://download.kelvo.example");
    AppVersionManager manager(std::move(seams), nullptr);
    if (guard != QLatin1String("unchecked"))
        QVERIFY(updatetest::checkAndWait(manager));
    // Going offline comes after the check, so the download URL is already known and the row cannot
    // be mistaken for "no check yet".
    if (guard == QLatin1String("offline"))
        reachability->set(QNetworkInformation::Reachability::Disconnected);
    // Drops the check's own requests; whatever is counted at the end comes from startDownload().
    m_fixture.server.clearRequests();

    QSignalSpy errors(&manager, &AppVersionManager::downloadError);
    QSignalSpy downloading(&manager, &AppVersionManager::isDownloadingChanged);
    manager.startDownload();
    // No event loop has run since the start, so the error must have been sent from within the
    // call. The downloading state may not even flicker on and off.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(downloading.count(), 0);
    QVERIFY(!manager.isDownloading());
    // Gives a request that was wrongly queued time to reach the server before the count.
    QTest::qWait(100);
    QCOMPARE(m_fixture.server.requestCount(), 0);
}

void TestAppVersionDownload::downloadsCheckedPackageOverHttps()
{
    // About sixteen pieces, so the progress moves through every tenth.
    MakerServer::Fault throttled;
    // Sixteen pieces of 64 KiB at 60 ms take about a second, and each is some 6 % of the package,
    // less than a tenth.
    throttled.throttleBytes = 64 * 1024;
    throttled.throttleIntervalMs = 60;
    m_fixture.server.setFault(kPackage, throttled);
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);

    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    // The slots read the getters while the signal is being sent, which shows that the property
    // already holds its new value by then.
    QList<bool> downloadingSeen;
    QList<double> progressSeen;
    connect(manager.get(), &AppVersionManager::isDownloadingChanged, this,
            [&] { downloadingSeen.append(manager->isDownloading()); });
    connect(manager.get(), &AppVersionManager::downloadProgressChanged, this,
            [&] { progressSeen.append(manager->downloadProgress()); });
    // downloadFinished is sent while isDownloading() is still true. That is why the tests wait for
    // isDownloading() to turn false as well, and do not stop at the finished signal.
    bool downloadingAtFinish = false;
    connect(manager.get(), &AppVersionManager::downloadFinished, this,
            [&] { downloadingAtFinish = manager->isDownloading(); });

    manager->startDownload();
    QVERIFY(manager->isDownloading());
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isDownloading(), 20000);

    QCOMPARE(errors.count(), 0);
    QCOMPARE(finished.count(), 1);
    QVERIFY(downloadingAtFinish);
    QCOMPARE(downloadingSeen, (QList<bool>{true, false}));
    QCOMPARE(manager->downloadFilePath(), packagePath());
    QCOMPARE(fileBytes(packagePath()), m_fixture.server.package(kPackage));
    QCOMPARE(manager->downloadProgress(), 1.0);
    // Equal neighbours pass; only a step backwards fails.
    QVERIFY(std::is_sorted(progressSeen.begin(), progressSeen.end()));

    // One request in all, so the record no longer holds those of the check made by
    // checkedManager().
    const QList<MakerServer::Request> requests = m_fixture.server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).path, kPackage);
    QVERIFY(requests.at(0).secure);
    QCOMPARE(requests.at(0).userAgent, QByteArray("KelvoToneBench2x2-Updater"));

    // At most one progress line per tenth, in rising order.
    QList<int> percents;
    // The searched text is 18 characters long, hence the offset: "Download progress: 42 ..."
    // leaves "42" as the first word. The number needs a space after it, as toInt() would read
    // "42%" as 0.
    for (const QString& line : m_fixture.log->lines()) {
        const int at = line.indexOf(QStringLiteral("Download progress:"));
        if (at >= 0)
            percents.append(line.mid(at + 18).trimmed().section(QLatin1Char(' '), 0, 0).toInt());
    }
    // Rising tenths from 0 to 10 would still allow eleven lines, so the number of lines has its
    // own limit.
    QVERIFY2(!percents.isEmpty() && percents.size() <= 10, qPrintable(QString::number(percents.size())));
    // Whole-number division compares the tenths: 19 then 21 passes (1, 2), 21 then 29 fails (2,
    // 2).
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents.at(i) / 10 > percents.at(i - 1) / 10);
}

void TestAppVersionDownload::reusesPackageOfThisRun()
{
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    // Without this wait the second start could meet the download that is just ending and be turned
    // away as already in progress.
    QTRY_VERIFY(!manager->isDownloading());
    const int requests = m_fixture.server.requestCount();

    QSignalSpy downloading(manager.get(), &AppVersionManager::isDownloadingChanged);
    manager->startDownload();
    QCOMPARE(finished.count(), 2);  // at once, before returning
    QCOMPARE(downloading.count(), 0);
    QVERIFY(!manager->isDownloading());
    QTest::qWait(100);
    QCOMPARE(m_fixture.server.requestCount(), requests);
}

void TestAppVersionDownload::downloadsAgainWhenKeptPackageChanged()
{
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());

    {
        // ReadWrite keeps the content, so only bytes 1000 to 1007 change and the size stays the
        // same: comparing sizes would not notice. The block closes the file, which puts the bytes
        // on disk before the next start.
        QFile file(packagePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(1000);
        file.write("tampered");
    }
    m_fixture.server.clearRequests();
    manager->startDownload();
    // A reused package is reported before startDownload() returns, so a count still at 1 here
    // means that the kept file was turned down.
    QCOMPARE(finished.count(), 1);  // not reused
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_fixture.server.requestCount(kPackage), 1);
    QCOMPARE(fileBytes(packagePath()), m_fixture.server.package(kPackage));
}

void TestAppVersionDownload::packageTakesItsNameOnlyAfterChecks_data()
{
    QTest::addColumn<bool>("digestRight");
    QTest::newRow("checks pass") << true;
    QTest::newRow("sha-256 differs") << false;
}

// While the bytes arrive, and until the last check, the package exists only
// as "<name>.part"; a package from an earlier download never stands beside it.
void TestAppVersionDownload::packageTakesItsNameOnlyAfterChecks()
{
    QFETCH(bool, digestRight);
    MakerServer::Fault slow;
    slow.throttleBytes = 64 * 1024;
    slow.throttleIntervalMs = 40;
    m_fixture.server.setFault(kPackage, slow);
    // The version answer has to be set before checkedManager() runs the check. The override has
    // the 64 digits of a SHA-256, and the failure is expected only after the whole body has
    // arrived.
    if (!digestRight) {
        MakerServer::VersionInfo info;
        info.version = QStringLiteral("1.2.9");
        info.sha256Override = QString(64, QLatin1Char('0'));
        m_fixture.server.setVersionInfo(QStringLiteral("ToneBench2--mac"), info);
    }
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    QVERIFY(QDir().mkpath(AppVersionManager::downloadFolder()));
    {
        // This manager did not download the file, so it must neither be reused nor remain while
        // the new one arrives.
        QFile older(packagePath());
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("a package of an earlier run");
    }

    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    bool packageSeenEarly = false;
    // Starts as true, so a finished signal that never reaches the slot fails the test too.
    bool partialLeftAtEnd = true;
    connect(manager.get(), &AppVersionManager::downloadProgressChanged, this, [&] {
        if (QFileInfo::exists(packagePath()))
            packageSeenEarly = true;
    });
    connect(manager.get(), &AppVersionManager::downloadFinished, this,
            [&] { partialLeftAtEnd = QFileInfo::exists(partialPackagePath()); });
    // QFileInfo gives size 0 for a missing file, so this waits for both the file and its first
    // bytes. A new QFileInfo for each try avoids a cached size.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partialPackagePath()).size() > 0, 20000);
    QVERIFY(!QFileInfo::exists(packagePath()));
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isDownloading(), 20000);

    QVERIFY(!packageSeenEarly);
    QVERIFY(!QFileInfo::exists(partialPackagePath()));
    if (digestRight) {
        QCOMPARE(finished.count(), 1);
        QVERIFY(!partialLeftAtEnd);  // gone by the time the installer is asked
        QCOMPARE(fileBytes(packagePath()), m_fixture.server.package(kPackage));
    } else {
        QCOMPARE(finished.count(), 0);
        QCOMPARE(errors.count(), 1);
        TB_EXPECT_NO_PACKAGE_FILE();
    }
}

void TestAppVersionDownload::sameOriginRedirectIsFollowed()
{
    // A bare path keeps the scheme, host and port of the request. The bytes there are made
    // separately, so the file comparison shows which path was saved, and the version answer names
    // no SHA-256 for them.
    const QString moved = QStringLiteral("/upgrade/ToneBench2/mac/moved/ToneBench2.pkg");
    m_fixture.server.setPackage(moved, MakerServer::defaultBytes("moved", 300 * 1024));
    MakerServer::Fault redirect;
    redirect.redirectTo = moved;
    m_fixture.server.setFault(kPackage, redirect);
    MakerServer::VersionInfo info;
    info.version = QStringLiteral("1.2.9");
    info.withSha256 = false;
    m_fixture.server.setVersionInfo(QStringLiteral("ToneBench2--mac"), info);
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QCOMPARE(fileBytes(packagePath()), m_fixture.server.package(moved));
    QCOMPARE(m_fixture.server.requestCount(moved), 1);
}

void TestAppVersionDownload::secondStartDuringDownloadChangesNothing()
{
    MakerServer::Fault slow;
    slow.throttleBytes = 128 * 1024;
    slow.throttleIntervalMs = 50;
    m_fixture.server.setFault(kPackage, slow);
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy downloading(manager.get(), &AppVersionManager::isDownloadingChanged);
    manager->startDownload();
    // The second start must meet a transfer the server is already sending, not one still
    // connecting.
    QTRY_COMPARE(m_fixture.server.transfersInFlight(), 1);
    manager->startDownload();
    QVERIFY(m_fixture.log->contains(QStringLiteral("⚠ Download already in progress")));
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    QCOMPARE(finished.count(), 1);
    // One change to on and one to off, both from the first start; a restart would add more.
    QCOMPARE(downloading.count(), 2);
    QCOMPARE(m_fixture.server.requestCount(kPackage), 1);
}

void TestAppVersionDownload::stopDuringTransferRemovesPartialFile()
{
    MakerServer::Fault slow;
    slow.throttleBytes = 32 * 1024;
    slow.throttleIntervalMs = 50;
    m_fixture.server.setFault(kPackage, slow);
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(manager->downloadProgress() > 0.0, 20000);
    QVERIFY(QFileInfo::exists(partialPackagePath()));

    // The state, the path and the file are checked with no event loop in between, so
    // stopDownload() has to clear them itself. The server learns of the closed connection later,
    // hence the wait on its side.
    manager->stopDownload();
    QVERIFY(!manager->isDownloading());
    QCOMPARE(manager->downloadProgress(), 0.0);
    QVERIFY(manager->downloadFilePath().isEmpty());
    TB_EXPECT_NO_PACKAGE_FILE();
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.server.transfersInFlight(), 0, 10000);
    // Time for the ended transfer's late signals, which must neither report an error nor bring the
    // file back.
    QTest::qWait(200);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(finished.count(), 0);
    TB_EXPECT_NO_PACKAGE_FILE();
}

// ToneBench quits during a download: the manager goes with the application
// object, and the partial file with it.
void TestAppVersionDownload::quitDuringTransferLeavesNoPartialFile()
{
    MakerServer::Fault slow;
    slow.throttleBytes = 32 * 1024;
    slow.throttleIntervalMs = 50;
    m_fixture.server.setFault(kPackage, slow);
    auto application = std::make_unique<QObject>();
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    // The parent now deletes the manager, so the unique_ptr has to let go of it at once or it
    // would be deleted twice.
    manager->setParent(application.get());
    AppVersionManager* running = manager.release();
    running->startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partialPackagePath()).size() > 0, 20000);

    // Deletes the manager as a child. The file must be gone straight after, so its removal cannot
    // be left to the event loop, which may no longer run when an application quits. The running
    // pointer is dangling from here on.
    application.reset();
    TB_EXPECT_NO_PACKAGE_FILE();
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.server.transfersInFlight(), 0, 10000);
    QCOMPARE(QDir(AppVersionManager::downloadFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestAppVersionDownload::stopDuringRetryWaitCancelsRetry()
{
    MakerServer::Fault unavailable;
    unavailable.status = 503;
    m_fixture.server.setFault(kPackage, unavailable);
    UpdateTimings timings;
    timings.retryDelayStepMs = 300;
    auto manager = m_fixture.checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    // This log line marks the gap between attempts: the first transfer is over, the next is not
    // yet sent, and isDownloading() stays true.
    QTRY_VERIFY(m_fixture.log->contains(QStringLiteral("Retrying download in")));
    QVERIFY(manager->isDownloading());

    manager->stopDownload();
    // With no transfer open the manager logs this, yet it must still end the downloading state and
    // drop the waiting retry.
    QVERIFY(m_fixture.log->contains(QStringLiteral("No active download to stop")));
    QVERIFY(!manager->isDownloading());
    // Waits grow with the attempts: 300 ms and then 600 ms make up the 3 * 300, and 300 ms are to
    // spare. A retry that survived the stop would show in the request count.
    QTest::qWait(3 * 300 + 300);
    QCOMPARE(m_fixture.server.requestCount(kPackage), 1);
    QCOMPARE(errors.count(), 0);
}

void TestAppVersionDownload::restartDuringRetryWaitRunsOneTransfer()
{
    // The new transfer (about 1.2 s) spans the moment the old retry was due.
    MakerServer::Fault flaky;
    // Only the first request gets the 503; the next one gets the package, in about eight pieces
    // 150 ms apart.
    flaky.statusSequence = {503};
    flaky.throttleBytes = 128 * 1024;
    flaky.throttleIntervalMs = 150;
    m_fixture.server.setFault(kPackage, flaky);
    UpdateTimings timings;
    timings.retryDelayStepMs = 1000;
    auto manager = m_fixture.checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QTRY_VERIFY(m_fixture.log->contains(QStringLiteral("Retrying download in")));

    // The refused transfer must have left the server, or the new request would be recorded as
    // overlapping it.
    QTRY_COMPARE(m_fixture.server.transfersInFlight(), 0);

    // Within the wait: a new download must not be joined by the old retry.
    manager->stopDownload();
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    // Leaves room for an old retry that fires late, after the new download has ended.
    QTest::qWait(1000);

    QCOMPARE(errors.count(), 0);
    QCOMPARE(finished.count(), 1);
    const QList<MakerServer::Request> requests = m_fixture.server.requests();
    // The refused request and the restarted one. A third would be the old retry, and an inFlight
    // above 0 would mean that two transfers overlapped.
    QCOMPARE(requests.size(), 2);
    for (const MakerServer::Request& request : requests)
        QCOMPARE(request.inFlight, 0);
    QCOMPARE(fileBytes(packagePath()), m_fixture.server.package(kPackage));
}

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
TB_TEST_GUILESS_MAIN(TestAppVersionDownload)
#include "tst_appversion_download.moc"
