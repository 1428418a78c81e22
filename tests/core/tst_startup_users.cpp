// Two users on one machine: each has an instance of their own, and one user
// cannot keep another's ToneBench from starting by taking the guard's names
// first. The program keeps its names in a folder only its user reaches; here
// the shared temporary folder's fallback is used, the worst case, by leaving
// XDG_RUNTIME_DIR unset.
#include "ProgramRun.h"
#include "RuntimeFolder.h"
#include "TestMain.h"

#include <QLocalServer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUid = 65534; // nobody
constexpr gid_t kOtherGid = 65534;

} // namespace

class TestStartupUsers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondUserRunsAlongside();
    void squattedGuardNamesStillStart();

private:
    QProcessEnvironment environment(const QString& home) const;
    QString makeHome(const QString& name, uid_t uid, gid_t gid) const;

    QString m_shared; // a temporary folder every user may write, like /tmp
};

void TestStartupUsers::initTestCase()
{
    QVERIFY(QFile::exists(ProgramRun::program()));
    m_shared = QDir::tempPath() + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(m_shared));
    // Every folder above must be passable for the other user, and this one
    // writable by all with the sticky bit, as /tmp is.
    for (QString dir = m_shared; dir != QLatin1String("/"); dir = QFileInfo(dir).path()) {
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(dir).constData(), &st) == 0);
        if (::geteuid() == 0 && (st.st_mode & 0001) == 0)
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), st.st_mode | 0711) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(m_shared).constData(), 01777) == 0);
}

QProcessEnvironment TestStartupUsers::environment(const QString& home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), m_shared);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("TONEBENCH_SIM_SOCKET"));
    return env;
}

QString TestStartupUsers::makeHome(const QString& name, uid_t uid, gid_t gid) const
{
    const QString home = m_shared + QLatin1Char('/') + name;
    QDir().mkpath(home);
    if (::geteuid() == 0)
        ::chown(QFile::encodeName(home).constData(), uid, gid);
    ::chmod(QFile::encodeName(home).constData(), 0700);
    return home;
}

void TestStartupUsers::secondUserRunsAlongside()
{
    if (::geteuid() != 0)
        QSKIP("starting the program as a second user needs root");

    ProgramRun first(QStringLiteral("first-user"), environment(makeHome(QStringLiteral("home-root"), 0, 0)));
    QVERIFY2(first.startAndWaitForLoop(), qPrintable(first.stderrText().right(2000)));

    ProgramRun second(QStringLiteral("second-user"),
                      environment(makeHome(QStringLiteral("home-other"), kOtherUid, kOtherGid)));
    second.runAs(kOtherUid, kOtherGid);
    QVERIFY2(second.startAndWaitForLoop(), qPrintable(second.stderrText().right(2000)));

    // Both run, neither saw the other.
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(second.process().state(), QProcess::Running);
    const QString notify = QStringLiteral("Another instance is already running");
    QCOMPARE(first.logCount(notify), 0);
    QCOMPARE(second.logCount(notify), 0);
    QVERIFY(RuntimeFolder::isPrivate(m_shared + QStringLiteral("/tonebench-0")));

    // A start of the first user still reaches the first user's instance.
    ProgramRun again(QStringLiteral("first-user-again"), environment(first.home()));
    again.process().start(ProgramRun::program(), {});
    QVERIFY(again.process().waitForFinished(30000));
    QCOMPARE(again.process().exitCode(), 0);
    QCOMPARE(first.logCount(notify), 1);
    QCOMPARE(first.process().state(), QProcess::Running);

    // Both end through their quit sequence and leave their folders empty.
    for (ProgramRun* run : {&first, &second}) {
        run->process().terminate();
        QVERIFY(run->process().waitForFinished(30000));
        QCOMPARE(run->process().exitStatus(), QProcess::NormalExit);
    }
    QCOMPARE(first.process().exitCode(), 0);
    QCOMPARE(QDir(m_shared + QStringLiteral("/tonebench-0")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestStartupUsers::squattedGuardNamesStillStart()
{
    // Another user took this user's fallback folder first (as root the folder
    // is handed to that user; otherwise a link stands in for it) and listens
    // on the names a guard in the shared folder would use.
    const QString squatted = RuntimeFolder::fallbackPath(m_shared);
    const QString target = m_shared + QStringLiteral("/squatter-target");
    QVERIFY(QDir().mkpath(target));
    if (::geteuid() == 0) {
        QVERIFY(QDir().mkpath(squatted));
        QVERIFY(::chmod(QFile::encodeName(squatted).constData(), 0777) == 0);
        QVERIFY(::chown(QFile::encodeName(squatted).constData(), kOtherUid, kOtherGid) == 0);
    } else {
        QDir(squatted).removeRecursively();
        QVERIFY(QFile::link(target, squatted));
    }
    QLocalServer squatter;
    QVERIFY(squatter.listen(m_shared + QStringLiteral("/KelvoToneBench2x2.ActivateServer")));
    QLocalServer squatterWithUid;
    QVERIFY(squatterWithUid.listen(m_shared + QStringLiteral("/KelvoToneBench2x2.ActivateServer_")
                                   + QString::number(::geteuid())));

    ProgramRun run(QStringLiteral("squatted"), environment(makeHome(QStringLiteral("home-squatted"), ::geteuid(),
                                                                     ::getegid())));
    QVERIFY2(run.startAndWaitForLoop(), qPrintable(run.stderrText().right(2000)));
    QCOMPARE(run.process().state(), QProcess::Running);
    QVERIFY2(run.logText().contains(QStringLiteral("no private folder for the single-instance guard")),
             qPrintable(run.logText().right(3000)));
    QTest::qWait(100);
    QVERIFY(!squatter.hasPendingConnections());
    QVERIFY(!squatterWithUid.hasPendingConnections());
    // Nothing of this user's was put into the squatted folder.
    QCOMPARE(QDir(squatted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    run.process().terminate();
    QVERIFY(run.process().waitForFinished(30000));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
}

TB_TEST_MAIN(TestStartupUsers)
#include "tst_startup_users.moc"
