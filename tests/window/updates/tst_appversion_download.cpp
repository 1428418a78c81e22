// The package download against the maker's servers on 127.0.0.1: the
// guards, a checked download over HTTPS, reuse within a run, every way a
// transfer or its package can fail (with or without retries, and their
// spacing), stopping, and one transfer at a time.
#include "ConfigManager.h"
#include "LogCapture.h"
#include "LoopbackCertificate.h"
#include "TestMain.h"
#include "UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {

// Spelled out: a copy of the server's constant could be made before it exists.
const QString kPackage = QStringLiteral("/upgrade/ToneBench2/mac/ToneBench2.pkg");
const QString kNetworkMessage = QStringLiteral("Network exception. Please try again later.");
const QString kFailedMessage = QStringLiteral("Download failed.");

QString packagePath()
{
    return AppVersionManager::downloadFolder() + QStringLiteral("/ToneBench2.pkg");
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds every write of this process to files beyond a size, for as long as it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_saved{};
    void (*m_previousHandler)(int) = SIG_DFL;
};

} // namespace

class TestAppVersionDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void guardsReportAtOnce_data();
    void guardsReportAtOnce();
    void downloadsCheckedPackageOverHttps();
    void reusesPackageOfThisRun();
    void downloadsAgainWhenKeptPackageChanged();
    void secondStartDuringDownloadChangesNothing();
    void failedPackageIsNeverFinished_data();
    void failedPackageIsNeverFinished();
    void retriesAreSpacedAndFinalMessageIsLocalized_data();
    void retriesAreSpacedAndFinalMessageIsLocalized();
    void retryThenSuccess();
    void failedFileWriteEndsDownload();
    void unopenableFileEndsDownload();
    void stopDuringTransferRemovesPartialFile();
    void stopDuringRetryWaitCancelsRetry();
    void restartDuringRetryWaitRunsOneTransfer();

private:
    std::unique_ptr<AppVersionManager> checkedManager(UpdateTimings timings = {},
                                                      SetReachability** reachability = nullptr);
    void expectNoFile();

    LoopbackCertificate m_certificate;
    MakerServer m_server;
    std::unique_ptr<LogCapture> m_log;
};

void TestAppVersionDownload::initTestCase()
{
    QVERIFY(m_certificate.create());
    MakerServer::Options options;
    options.https = true;
    options.certificate = m_certificate.certificate();
    options.privateKey = m_certificate.privateKey();
    QString error;
    QVERIFY2(m_server.startInThread(options, &error), qPrintable(error));
    m_certificate.trustInThisProcess();
}

void TestAppVersionDownload::init()
{
    m_server.reset();
    QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).clear();
    ConfigManager::instance()->setLanguage(QStringLiteral("English"));
    QDir(AppVersionManager::downloadFolder()).removeRecursively();
    QFile::remove(AppVersionManager::downloadFolder());
    m_log = std::make_unique<LogCapture>();
}

void TestAppVersionDownload::cleanup()
{
    m_log.reset();
}

std::unique_ptr<AppVersionManager> TestAppVersionDownload::checkedManager(UpdateTimings timings,
                                                                          SetReachability** reachability)
{
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server, reachability);
    seams.timings = timings;
    auto manager = std::make_unique<AppVersionManager>(std::move(seams), nullptr);
    if (!updatetest::checkAndWait(*manager) || manager->latestVersion().isEmpty())
        return nullptr;
    m_server.clearRequests();
    return manager;
}

void TestAppVersionDownload::expectNoFile()
{
    QVERIFY2(!QFileInfo::exists(packagePath()), qPrintable(packagePath()));
}

void TestAppVersionDownload::guardsReportAtOnce_data()
{
    QTest::addColumn<QString>("guard");
    QTest::addColumn<QString>("message");

    QTest::newRow("offline") << "offline" << "Network unavailable";
    QTest::newRow("no check yet") << "unchecked" << "Download URL is empty";
    QTest::newRow("package server not https") << "insecure" << kFailedMessage;
}

void TestAppVersionDownload::guardsReportAtOnce()
{
    QFETCH(QString, guard);
    QFETCH(QString, message);

    SetReachability* reachability = nullptr;
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server, &reachability);
    if (guard == QLatin1String("insecure"))
        seams.servers.releasePackageServer = QStringLiteral("http://download.kelvo.example");
    AppVersionManager manager(std::move(seams), nullptr);
    if (guard != QLatin1String("unchecked"))
        QVERIFY(updatetest::checkAndWait(manager));
    if (guard == QLatin1String("offline"))
        reachability->set(QNetworkInformation::Reachability::Disconnected);
    m_server.clearRequests();

    QSignalSpy errors(&manager, &AppVersionManager::downloadError);
    QSignalSpy downloading(&manager, &AppVersionManager::isDownloadingChanged);
    manager.startDownload();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(downloading.count(), 0);
    QVERIFY(!manager.isDownloading());
    QTest::qWait(100);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestAppVersionDownload::downloadsCheckedPackageOverHttps()
{
    // About sixteen pieces, so the progress moves through every tenth.
    MakerServer::Fault throttled;
    throttled.throttleBytes = 64 * 1024;
    throttled.throttleIntervalMs = 60;
    m_server.setFault(kPackage, throttled);
    auto manager = checkedManager();
    QVERIFY(manager);

    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    QList<bool> downloadingSeen;
    QList<double> progressSeen;
    connect(manager.get(), &AppVersionManager::isDownloadingChanged, this,
            [&] { downloadingSeen.append(manager->isDownloading()); });
    connect(manager.get(), &AppVersionManager::downloadProgressChanged, this,
            [&] { progressSeen.append(manager->downloadProgress()); });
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
    QCOMPARE(fileBytes(packagePath()), m_server.package(kPackage));
    QCOMPARE(manager->downloadProgress(), 1.0);
    QVERIFY(std::is_sorted(progressSeen.begin(), progressSeen.end()));

    const QList<MakerServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).path, kPackage);
    QVERIFY(requests.at(0).secure);
    QCOMPARE(requests.at(0).userAgent, QByteArray("KelvoToneBench2x2-Updater"));

    // At most one progress line per tenth, in rising order.
    QList<int> percents;
    for (const QString& line : m_log->lines()) {
        const int at = line.indexOf(QStringLiteral("Download progress:"));
        if (at >= 0)
            percents.append(line.mid(at + 18).trimmed().section(QLatin1Char(' '), 0, 0).toInt());
    }
    QVERIFY2(!percents.isEmpty() && percents.size() <= 10, qPrintable(QString::number(percents.size())));
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents.at(i) / 10 > percents.at(i - 1) / 10);
}

void TestAppVersionDownload::reusesPackageOfThisRun()
{
    auto manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    const int requests = m_server.requestCount();

    QSignalSpy downloading(manager.get(), &AppVersionManager::isDownloadingChanged);
    manager->startDownload();
    QCOMPARE(finished.count(), 2);  // at once, before returning
    QCOMPARE(downloading.count(), 0);
    QVERIFY(!manager->isDownloading());
    QTest::qWait(100);
    QCOMPARE(m_server.requestCount(), requests);
}

void TestAppVersionDownload::downloadsAgainWhenKeptPackageChanged()
{
    auto manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());

    {
        QFile file(packagePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(1000);
        file.write("tampered");
    }
    m_server.clearRequests();
    manager->startDownload();
    QCOMPARE(finished.count(), 1);  // not reused
    QVERIFY(finished.wait(20000));
    QCOMPARE(m_server.requestCount(kPackage), 1);
    QCOMPARE(fileBytes(packagePath()), m_server.package(kPackage));
}

void TestAppVersionDownload::secondStartDuringDownloadChangesNothing()
{
    MakerServer::Fault slow;
    slow.throttleBytes = 128 * 1024;
    slow.throttleIntervalMs = 50;
    m_server.setFault(kPackage, slow);
    auto manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy downloading(manager.get(), &AppVersionManager::isDownloadingChanged);
    manager->startDownload();
    QTRY_COMPARE(m_server.transfersInFlight(), 1);
    manager->startDownload();
    QVERIFY(m_log->contains(QStringLiteral("⚠ Download already in progress")));
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(downloading.count(), 2);
    QCOMPARE(m_server.requestCount(kPackage), 1);
}

void TestAppVersionDownload::failedPackageIsNeverFinished_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("message");

    QTest::newRow("404") << "404" << 1 << kFailedMessage;
    QTest::newRow("html page with 200") << "html" << 1 << kFailedMessage;
    QTest::newRow("wrong sha-256") << "digest" << 1 << kFailedMessage;
    QTest::newRow("redirect to plain http") << "downgrade" << 1 << kFailedMessage;
    QTest::newRow("cut-off body") << "cut" << 3 << kNetworkMessage;
    QTest::newRow("stall") << "stall" << 3 << kNetworkMessage;
}

void TestAppVersionDownload::failedPackageIsNeverFinished()
{
    QFETCH(QString, kind);
    QFETCH(int, attempts);
    QFETCH(QString, message);

    MakerServer::Fault fault;
    if (kind == QLatin1String("404")) {
        fault.status = 404;
    } else if (kind == QLatin1String("html")) {
        fault.body = QByteArray("<!DOCTYPE html><html><body>Sign in to the network</body></html>");
        fault.contentType = "text/html; charset=utf-8";
    } else if (kind == QLatin1String("downgrade")) {
        fault.redirectTo = m_server.httpBase().toString() + kPackage;
    } else if (kind == QLatin1String("cut")) {
        fault.cutAfterBytes = 300 * 1024;
    } else if (kind == QLatin1String("stall")) {
        fault.stallAfterBytes = 100 * 1024;
    }
    if (kind == QLatin1String("digest")) {
        MakerServer::VersionInfo info;
        info.version = QStringLiteral("1.2.9");
        info.sha256Override = QString(64, QLatin1Char('0'));
        m_server.setVersionInfo(QStringLiteral("ToneBench2--mac"), info);
    } else {
        m_server.setFault(kPackage, fault);
    }

    UpdateTimings timings;
    timings.retryDelayStepMs = 100;
    timings.downloadTransferTimeoutMs = 400;
    auto manager = checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(errors.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_server.requestCount(kPackage), attempts);
    expectNoFile();
    QCOMPARE(m_log->count(QStringLiteral("] Starting Download")), attempts);
}

void TestAppVersionDownload::retriesAreSpacedAndFinalMessageIsLocalized_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");

    QTest::newRow("english") << "English" << kNetworkMessage;
    QTest::newRow("chinese") << "简体中文" << "网络异常，请稍后重试。";
}

void TestAppVersionDownload::retriesAreSpacedAndFinalMessageIsLocalized()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    ConfigManager::instance()->setLanguage(language);

    MakerServer::Fault unavailable;
    unavailable.status = 503;
    m_server.setFault(kPackage, unavailable);
    UpdateTimings timings;
    timings.retryDelayStepMs = 400;  // 1200 ms in the program
    auto manager = checkedManager(timings);
    QVERIFY(manager);

    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    QList<bool> downloadingSeen;
    connect(manager.get(), &AppVersionManager::isDownloadingChanged, this,
            [&] { downloadingSeen.append(manager->isDownloading()); });
    manager->startDownload();
    QVERIFY(errors.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());

    // Downloading stays on through both waits and ends once.
    QCOMPARE(downloadingSeen, (QList<bool>{true, false}));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    expectNoFile();

    const QList<MakerServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 3);
    const qint64 first = requests.at(1).arrivalMs - requests.at(0).arrivalMs;
    const qint64 second = requests.at(2).arrivalMs - requests.at(1).arrivalMs;
    const QString gaps = QStringLiteral("%1 ms, %2 ms").arg(first).arg(second);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(first >= 376 && first < 400 + 3000, qPrintable(gaps));
    QVERIFY2(second >= 752 && second < 800 + 3000, qPrintable(gaps));
    QVERIFY2(second > first, qPrintable(gaps));
    QVERIFY(m_log->contains(QStringLiteral("Attempt: 3 / 3")));
}

void TestAppVersionDownload::retryThenSuccess()
{
    MakerServer::Fault flaky;
    flaky.statusSequence = {503, 500};
    m_server.setFault(kPackage, flaky);
    UpdateTimings timings;
    timings.retryDelayStepMs = 100;
    auto manager = checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_server.requestCount(kPackage), 3);
    QCOMPARE(fileBytes(packagePath()), m_server.package(kPackage));
}

void TestAppVersionDownload::failedFileWriteEndsDownload()
{
    auto manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    {
        FileSizeLimit limit(200 * 1024);  // the disk is full after 200 KiB
        manager->startDownload();
        QVERIFY(errors.wait(20000));
    }
    QTRY_VERIFY(!manager->isDownloading());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), kNetworkMessage);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_server.requestCount(kPackage), 1);  // not retried
    expectNoFile();
    QVERIFY(m_log->contains(QStringLiteral("✗ Failed to write download file:")));
}

void TestAppVersionDownload::unopenableFileEndsDownload()
{
    auto manager = checkedManager();
    QVERIFY(manager);
    // A folder where the package file should be: it cannot be opened.
    QVERIFY(QDir().mkpath(packagePath()));
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    QSignalSpy downloading(manager.get(), &AppVersionManager::isDownloadingChanged);
    manager->startDownload();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), kNetworkMessage);
    QVERIFY(!manager->isDownloading());
    QCOMPARE(downloading.count(), 2);
    QVERIFY(m_log->contains(QStringLiteral("✗ Failed to create download file:")));
    QTest::qWait(100);
    QCOMPARE(m_server.requestCount(kPackage), 0);
    QDir(packagePath()).removeRecursively();
}

void TestAppVersionDownload::stopDuringTransferRemovesPartialFile()
{
    MakerServer::Fault slow;
    slow.throttleBytes = 32 * 1024;
    slow.throttleIntervalMs = 50;
    m_server.setFault(kPackage, slow);
    auto manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(manager->downloadProgress() > 0.0, 20000);
    QVERIFY(QFileInfo::exists(packagePath()));

    manager->stopDownload();
    QVERIFY(!manager->isDownloading());
    QCOMPARE(manager->downloadProgress(), 0.0);
    QVERIFY(manager->downloadFilePath().isEmpty());
    expectNoFile();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.transfersInFlight(), 0, 10000);
    QTest::qWait(200);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(finished.count(), 0);
    expectNoFile();
}

void TestAppVersionDownload::stopDuringRetryWaitCancelsRetry()
{
    MakerServer::Fault unavailable;
    unavailable.status = 503;
    m_server.setFault(kPackage, unavailable);
    UpdateTimings timings;
    timings.retryDelayStepMs = 300;
    auto manager = checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QTRY_VERIFY(m_log->contains(QStringLiteral("Retrying download in")));
    QVERIFY(manager->isDownloading());

    manager->stopDownload();
    QVERIFY(m_log->contains(QStringLiteral("No active download to stop")));
    QVERIFY(!manager->isDownloading());
    QTest::qWait(3 * 300 + 300);
    QCOMPARE(m_server.requestCount(kPackage), 1);
    QCOMPARE(errors.count(), 0);
}

void TestAppVersionDownload::restartDuringRetryWaitRunsOneTransfer()
{
    // The new transfer (about 1.2 s) spans the moment the old retry was due.
    MakerServer::Fault flaky;
    flaky.statusSequence = {503};
    flaky.throttleBytes = 128 * 1024;
    flaky.throttleIntervalMs = 150;
    m_server.setFault(kPackage, flaky);
    UpdateTimings timings;
    timings.retryDelayStepMs = 1000;
    auto manager = checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QTRY_VERIFY(m_log->contains(QStringLiteral("Retrying download in")));

    QTRY_COMPARE(m_server.transfersInFlight(), 0);

    // Within the wait: a new download must not be joined by the old retry.
    manager->stopDownload();
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    QTest::qWait(1000);

    QCOMPARE(errors.count(), 0);
    QCOMPARE(finished.count(), 1);
    const QList<MakerServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 2);
    for (const MakerServer::Request& request : requests)
        QCOMPARE(request.inFlight, 0);
    QCOMPARE(fileBytes(packagePath()), m_server.package(kPackage));
}

TB_TEST_GUILESS_MAIN(TestAppVersionDownload)
#include "tst_appversion_download.moc"
