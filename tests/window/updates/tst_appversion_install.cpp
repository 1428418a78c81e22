// The installation: what installUpdate() hands the helper and when the
// program quits, the helper script itself under /bin/sh (it waits for the
// program's process, kills it after 3 s, then opens the package), and our
// stand-in for the `open` command. The package path holds a quote, blanks,
// "$", a backtick and a double quote: the opener must receive it unchanged.
#include "ConfigManager.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "UpdateHelper.h"
#include "UpdateTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#ifndef TB_OPEN_STANDIN
#error "TB_OPEN_STANDIN names the built open stand-in"
#endif

namespace {

const QString kOpener = QString(TB_OPEN_STANDIN);

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct HelperCall
{
    QString program;
    QStringList arguments;
};

} // namespace

class TestAppVersionInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openStandInRecordsWithoutTouchingFile();
    void installWithoutPackageKeepsRunning();
    void installHandsPackageToHelper_data();
    void installHandsPackageToHelper();
    void helperWaitsForProcessThenOpens_data();
    void helperWaitsForProcessThenOpens();

private:
    // Checks and downloads with the seams given; the package lands under HOME.
    std::unique_ptr<AppVersionManager> downloadedManager(AppVersionManager::Seams seams);

    MakerServer m_server;
    QByteArray m_home;
    QTemporaryDir m_scratch;
    QString m_record;
};

void TestAppVersionInstall::initTestCase()
{
    QVERIFY(m_server.startInThread());  // packages over loopback HTTP
    QVERIFY(m_scratch.isValid());
    m_home = qgetenv("HOME");
    QVERIFY(QFileInfo(kOpener).isExecutable());
}

void TestAppVersionInstall::init()
{
    m_server.reset();
    QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).clear();
    ConfigManager::instance()->setLanguage(QStringLiteral("English"));
    m_record = m_scratch.filePath(QStringLiteral("record-%1.txt").arg(QTest::currentTestFunction()));
    QFile::remove(m_record);
    qputenv("TONEBENCH_OPEN_RECORD", m_record.toUtf8());
}

void TestAppVersionInstall::cleanup()
{
    qputenv("HOME", m_home);
    qunsetenv("TONEBENCH_OPEN_RECORD");
}

std::unique_ptr<AppVersionManager> TestAppVersionInstall::downloadedManager(AppVersionManager::Seams seams)
{
    auto manager = std::make_unique<AppVersionManager>(std::move(seams), nullptr);
    if (!updatetest::checkAndWait(*manager))
        return nullptr;
    QSignalSpy finished(manager.get(), &AppVersionManager::downloadFinished);
    manager->startDownload();
    if (!finished.wait(20000))
        return nullptr;
    return manager;
}

void TestAppVersionInstall::openStandInRecordsWithoutTouchingFile()
{
    // Each run is mostly the stand-in's start, which on a busy machine takes
    // seconds.
    QProcess open;
    open.start(kOpener, {});
    QVERIFY(open.waitForFinished(60000));
    QCOMPARE(open.exitStatus(), QProcess::NormalExit);
    QCOMPARE(open.exitCode(), 2);
    QVERIFY(!QFile::exists(m_record));

    // A path that does not exist is recorded all the same: it is never read.
    const QString missing = m_scratch.filePath(QStringLiteral("it's \"not\" $here.pkg"));
    open.start(kOpener, {missing, QStringLiteral("second")});
    QVERIFY(open.waitForFinished(60000));
    QCOMPARE(open.exitCode(), 0);
    QCOMPARE(readAll(m_record), missing.toUtf8() + "\nsecond\n");

    // Without a record named, it writes into the configuration folder's Log.
    qunsetenv("TONEBENCH_OPEN_RECORD");
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2/Log")));
    open.start(kOpener, {QStringLiteral("/tmp/a.pkg")});
    QVERIFY(open.waitForFinished(60000));
    QCOMPARE(open.exitCode(), 0);
    QCOMPARE(readAll(QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2/Log/OpenRecord.txt")),
             QByteArray("/tmp/a.pkg\n"));
}

void TestAppVersionInstall::installWithoutPackageKeepsRunning()
{
    int helperStarts = 0;
    int quits = 0;
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server);
    seams.servers.packageOpener = kOpener;
    seams.startHelper = [&](const QString&, const QStringList&) { ++helperStarts; return true; };
    seams.quitApplication = [&] { ++quits; };
    AppVersionManager manager(std::move(seams), nullptr);

    QSignalSpy errors(&manager, &AppVersionManager::downloadError);
    manager.installUpdate();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Installer file not found"));
    QCOMPARE(helperStarts, 0);
    QCOMPARE(quits, 0);
}

void TestAppVersionInstall::installHandsPackageToHelper_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("helperStarts");
    QTest::addColumn<int>("expectedCalls");
    QTest::addColumn<bool>("quits");

    QTest::newRow("started") << kOpener << true << 1 << true;
    QTest::newRow("helper did not start") << kOpener << false << 1 << false;
    QTest::newRow("opener missing") << "/nonexistent/open" << true << 0 << false;
    QTest::newRow("opener not absolute") << "open" << true << 0 << false;
}

void TestAppVersionInstall::installHandsPackageToHelper()
{
    QFETCH(QString, opener);
    QFETCH(bool, helperStarts);
    QFETCH(int, expectedCalls);
    QFETCH(bool, quits);

    QList<HelperCall> calls;
    int quitCount = 0;
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server);
    seams.servers.packageOpener = opener;
    seams.startHelper = [&](const QString& program, const QStringList& arguments) {
        calls.append({program, arguments});
        return helperStarts;
    };
    seams.quitApplication = [&] { ++quitCount; };
    auto manager = downloadedManager(std::move(seams));
    QVERIFY(manager);

    QSignalSpy errors(manager.get(), &AppVersionManager::downloadError);
    manager->installUpdate();
    QCOMPARE(calls.size(), expectedCalls);
    QCOMPARE(quitCount, quits ? 1 : 0);
    QCOMPARE(errors.count(), quits ? 0 : 1);
    if (!quits)
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed to start update helper"));
    if (calls.isEmpty())
        return;

    // The data travel as arguments; the script text is the same for every package.
    const HelperCall& call = calls.constFirst();
    QCOMPARE(call.program, QStringLiteral("/bin/sh"));
    const QStringList expected{QStringLiteral("-c"), UpdateHelper::script(), QStringLiteral("tonebench-update"),
                               QString::number(QCoreApplication::applicationPid()), manager->downloadFilePath(),
                               kOpener};
    QCOMPARE(call.arguments, expected);
    QVERIFY(!UpdateHelper::script().contains(manager->downloadFilePath()));
}

void TestAppVersionInstall::helperWaitsForProcessThenOpens_data()
{
    QTest::addColumn<QString>("victimSeconds");
    QTest::addColumn<bool>("killed");

    QTest::newRow("process ends by itself") << "1" << false;
    QTest::newRow("process killed after 3 s") << "30" << true;
}

void TestAppVersionInstall::helperWaitsForProcessThenOpens()
{
    QFETCH(QString, victimSeconds);
    QFETCH(bool, killed);

    // A home folder whose name a shell would misread if it were ever unquoted.
    const QString home = m_scratch.filePath(QStringLiteral("Ann's home \"$HOME\" `id` %1").arg(victimSeconds));
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toUtf8());

    // The helper waits for this process in place of the test's own.
    QProcess victim;
    QElapsedTimer clock;
    qint64 victimEndedMs = -1;
    connect(&victim, &QProcess::finished, this, [&] { victimEndedMs = clock.elapsed(); });

    int quits = 0;
    AppVersionManager::Seams seams = updatetest::seamsFor(m_server);
    seams.servers.packageOpener = kOpener;
    seams.startHelper = [&](const QString& program, QStringList arguments) {
        arguments[3] = QString::number(victim.processId());
        return UpdateHelper::startDetached(program, arguments);
    };
    seams.quitApplication = [&] { ++quits; };
    auto manager = downloadedManager(std::move(seams));
    QVERIFY(manager);
    const QString package = manager->downloadFilePath();
    QVERIFY(package.startsWith(home));
    QVERIFY(QFile::exists(package));

    victim.start(QStringLiteral("/bin/sleep"), {victimSeconds});
    QVERIFY(victim.waitForStarted(10000));
    clock.start();
    manager->installUpdate();
    QCOMPARE(quits, 1);

    // The helper's turns and the opener are process starts, slow on a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record) && readAll(m_record).endsWith('\n'), 60000);
    const qint64 openedMs = clock.elapsed();
    QCOMPARE(QString::fromUtf8(readAll(m_record)), package + QLatin1Char('\n'));

    QTRY_VERIFY_WITH_TIMEOUT(victim.state() == QProcess::NotRunning, 10000);
    QVERIFY(victimEndedMs >= 0);
    QVERIFY2(victimEndedMs <= openedMs, qPrintable(QStringLiteral("%1 / %2").arg(victimEndedMs).arg(openedMs)));
    if (killed) {
        QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
        // The helper counts its half-second turns, not the clock, and each
        // turn starts sleep and bc twice: on a busy machine the kill comes
        // seconds late, yet well before the process would end by itself.
        QVERIFY2(victimEndedMs >= 2800 && victimEndedMs < 20000, qPrintable(QString::number(victimEndedMs)));
    } else {
        QCOMPARE(victim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(victim.exitCode(), 0);
    }
    // The package itself is untouched.
    QCOMPARE(readAll(package), m_server.package(MakerServer::kReleasePackagePath));
}

TB_TEST_GUILESS_MAIN(TestAppVersionInstall)
#include "tst_appversion_install.moc"
