// How a package download fails: every way a transfer or its package can go
// wrong, with or without retries, their spacing and the message in the
// user's language, and a file that cannot be written or opened.
#include "TestMain.h"
#include "UpdateTestSupport.h"

#include <csignal>
#include <sys/resource.h>

using namespace updatetest;

namespace {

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

class TestAppVersionDownloadFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
    }
    void init() { m_fixture.reset(); }
    void cleanup() { m_fixture.finish(); }

    void failedPackageIsNeverFinished_data();
    void failedPackageIsNeverFinished();
    void retriesAreSpacedAndFinalMessageIsLocalized_data();
    void retriesAreSpacedAndFinalMessageIsLocalized();
    void retryThenSuccess();
    void failedFileWriteEndsDownload();
    void unopenableFileEndsDownload();
    void unrenamablePackageEndsDownload();

private:
    DownloadFixture m_fixture;
};

void TestAppVersionDownloadFaults::failedPackageIsNeverFinished_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("message");

    QTest::newRow("404") << "404" << 1 << kFailedMessage;
    QTest::newRow("html page with 200") << "html" << 1 << kFailedMessage;
    QTest::newRow("wrong sha-256") << "digest" << 1 << kFailedMessage;
    QTest::newRow("redirect to plain http") << "downgrade" << 1 << kFailedMessage;
    // The other server holds the genuine package and the answer names no
    // SHA-256: only the origin rule stands between it and the installer.
    QTest::newRow("redirect to another port, no sha-256") << "other port" << 1 << kFailedMessage;
    QTest::newRow("cut-off body") << "cut" << 3 << kNetworkMessage;
    // Nothing moved for the whole time-out: a retry would only keep the
    // user waiting on a server that stopped sending.
    QTest::newRow("stall") << "stall" << 1 << kNetworkMessage;
    QTest::newRow("stall before the headers") << "silent" << 1 << kNetworkMessage;
}

void TestAppVersionDownloadFaults::failedPackageIsNeverFinished()
{
    QFETCH(QString, kind);
    QFETCH(int, attempts);
    QFETCH(QString, message);

    MakerServer other;
    MakerServer::Fault fault;
    if (kind == QLatin1String("404")) {
        fault.status = 404;
    } else if (kind == QLatin1String("html")) {
        fault.body = QByteArray("<!DOCTYPE html><html><body>Sign in to the network</body></html>");
        fault.contentType = "text/html; charset=utf-8";
    } else if (kind == QLatin1String("downgrade")) {
        fault.redirectTo = m_fixture.server.httpBase().toString() + kPackage;
    } else if (kind == QLatin1String("other port")) {
        QString error;
        QVERIFY2(other.startInThread(m_fixture.options(), &error), qPrintable(error));
        fault.redirectTo = other.httpsBase().toString() + kPackage;
        MakerServer::VersionInfo info;
        info.version = QStringLiteral("1.2.9");
        info.withSha256 = false;
        m_fixture.server.setVersionInfo(QStringLiteral("ToneBench2--mac"), info);
    } else if (kind == QLatin1String("silent")) {
        fault.headerDelayMs = 60 * 1000;
    } else if (kind == QLatin1String("cut")) {
        fault.cutAfterBytes = 300 * 1024;
    } else if (kind == QLatin1String("stall")) {
        fault.stallAfterBytes = 100 * 1024;
    }
    if (kind == QLatin1String("digest")) {
        MakerServer::VersionInfo info;
        info.version = QStringLiteral("1.2.9");
        info.sha256Override = QString(64, QLatin1Char('0'));
        m_fixture.server.setVersionInfo(QStringLiteral("ToneBench2--mac"), info);
    } else {
        m_fixture.server.setFault(kPackage, fault);
    }

    // Long enough that a loaded machine's handshake, or a pause in the body
    // before the cut, is not taken for a stall: at 1.5 s the cut-off body
    // was now and then taken for one under the sanitizers on two busy cores,
    // and not tried again.
    UpdateTimings timings;
    timings.retryDelayStepMs = 100;
    timings.downloadTransferTimeoutMs = 5000;
    auto manager = m_fixture.checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(errors.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_fixture.server.requestCount(kPackage), attempts);
    TB_EXPECT_NO_PACKAGE_FILE();
    QCOMPARE(m_fixture.log->count(QStringLiteral("] Starting Download")), attempts);
    if (other.isRunning())
        QCOMPARE(other.requestCount(), 0);
}

void TestAppVersionDownloadFaults::retriesAreSpacedAndFinalMessageIsLocalized_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");

    QTest::newRow("english") << "English" << kNetworkMessage;
    QTest::newRow("chinese") << "简体中文" << "网络异常，请稍后重试。";
}

void TestAppVersionDownloadFaults::retriesAreSpacedAndFinalMessageIsLocalized()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    ConfigManager::instance()->setLanguage(language);

    MakerServer::Fault unavailable;
    unavailable.status = 503;
    m_fixture.server.setFault(kPackage, unavailable);
    UpdateTimings timings;
    timings.retryDelayStepMs = 400;  // 1200 ms in the program
    auto manager = m_fixture.checkedManager(timings);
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
    TB_EXPECT_NO_PACKAGE_FILE();

    const QList<MakerServer::Request> requests = m_fixture.server.requests();
    QCOMPARE(requests.size(), 3);
    const qint64 first = requests.at(1).arrivalMs - requests.at(0).arrivalMs;
    const qint64 second = requests.at(2).arrivalMs - requests.at(1).arrivalMs;
    const QString gaps = QStringLiteral("%1 ms, %2 ms").arg(first).arg(second);
    // Each wait is at least its step times the attempts so far (a coarse
    // timer may fire up to 5 % early). How much longer a wait takes is the
    // machine's: on a busy one the first attempt's own handling has made the
    // first gap longer than the second.
    QVERIFY2(first >= 376, qPrintable(gaps));
    QVERIFY2(second >= 752, qPrintable(gaps));
    QVERIFY(m_fixture.log->contains(QStringLiteral("Attempt: 3 / 3")));
}

void TestAppVersionDownloadFaults::retryThenSuccess()
{
    MakerServer::Fault flaky;
    flaky.statusSequence = {503, 500};
    m_fixture.server.setFault(kPackage, flaky);
    UpdateTimings timings;
    timings.retryDelayStepMs = 100;
    auto manager = m_fixture.checkedManager(timings);
    QVERIFY(manager);
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_fixture.server.requestCount(kPackage), 3);
    QCOMPARE(fileBytes(packagePath()), m_fixture.server.package(kPackage));
}

void TestAppVersionDownloadFaults::failedFileWriteEndsDownload()
{
    auto manager = m_fixture.checkedManager();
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
    QCOMPARE(m_fixture.server.requestCount(kPackage), 1);  // not retried
    TB_EXPECT_NO_PACKAGE_FILE();
    QVERIFY(m_fixture.log->contains(QStringLiteral("✗ Failed to write download file:")));
}

void TestAppVersionDownloadFaults::unopenableFileEndsDownload()
{
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    // A folder where the partial file should be: it cannot be opened.
    QVERIFY(QDir().mkpath(partialPackagePath()));
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    QSignalSpy downloading(manager.get(), &AppVersionManager::isDownloadingChanged);
    manager->startDownload();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), kNetworkMessage);
    QVERIFY(!manager->isDownloading());
    QCOMPARE(downloading.count(), 2);
    QVERIFY(m_fixture.log->contains(QStringLiteral("✗ Failed to create download file:")));
    QTest::qWait(100);
    QCOMPARE(m_fixture.server.requestCount(kPackage), 0);
    QDir(partialPackagePath()).removeRecursively();
}

void TestAppVersionDownloadFaults::unrenamablePackageEndsDownload()
{
    auto manager = m_fixture.checkedManager();
    QVERIFY(manager);
    // A folder holds the package's name: the checked file cannot take it.
    QVERIFY(QDir().mkpath(packagePath()));
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(errors.wait(20000));
    QTRY_VERIFY(!manager->isDownloading());
    QCOMPARE(errors.at(0).at(0).toString(), kNetworkMessage);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_fixture.server.requestCount(kPackage), 1);  // not retried
    QVERIFY(!QFileInfo::exists(partialPackagePath()));
    QVERIFY(m_fixture.log->contains(QStringLiteral("✗ Failed to rename")));
    QDir(packagePath()).removeRecursively();
}

TB_TEST_GUILESS_MAIN(TestAppVersionDownloadFaults)
#include "tst_appversion_download_faults.moc"
