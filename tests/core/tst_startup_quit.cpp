// The real program ended by the signals of a logout, a shutdown, Ctrl+C or a
// closed terminal: it goes through its quit sequence, so the configuration is
// saved and the guard's key file, the sockets, the empty scan folder and the
// segment are gone; the
// next start takes no stale path; and neither start nor quit makes QML
// complain. A start also clears what interrupted saves left behind.
#include "ProgramRun.h"
#include "SaveLeftovers.h"
#include "TestMain.h"

#include <QDirIterator>

#include <cerrno>
#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

namespace {

QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// Files and folders, links not followed.
QStringList entriesBelow(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    entries.sort();
    return entries;
}

} // namespace

class TestStartupQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitSignal_data();
    void quitSignal();
    void leftoversRemovedAtStart();
};

void TestStartupQuit::initTestCase()
{
    QVERIFY(QFile::exists(ProgramRun::program()));
}

void TestStartupQuit::quitSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestStartupQuit::quitSignal()
{
    QFETCH(int, signalNumber);
    const QProcessEnvironment env = ProgramRun::ownFolders(QString::fromLatin1(QTest::currentDataTag()));
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));

    // The folder of the plug-in scans' result files, as a scan leaves it:
    // empty, and gone with the quit.
    QVERIFY(QDir().mkpath(runtime + QStringLiteral("/ToneBench/VstScan")));
    for (const QString& folder : {QStringLiteral("/ToneBench"), QStringLiteral("/ToneBench/VstScan")})
        QCOMPARE(::chmod(QFile::encodeName(runtime + folder).constData(), 0700), 0);

    ProgramRun run(QStringLiteral("first-") + QTest::currentDataTag(), env);
    QVERIFY2(run.startAndWaitForLoop(), qPrintable(run.stderrText().right(2000)));
    QVERIFY(QFileInfo::exists(runtime + QStringLiteral("/KelvoToneBench2x2")));
    QVERIFY(QFileInfo::exists(runtime + QStringLiteral("/KelvoToneBench2x2.ActivateServer")));
    // The segment itself, found as the system's shared memory names it from
    // the key file (when Qt uses System V shared memory, as on Debian). It is
    // checked by its id afterwards, not its key: the key comes from the key
    // file's inode, which the file system hands on once the file is gone, so
    // another program's guard made meanwhile can have the same key.
    const key_t segmentKey = ::ftok(QFile::encodeName(runtime + QStringLiteral("/KelvoToneBench2x2")).constData(), 'Q');
    const int segmentId = segmentKey != key_t(-1) ? ::shmget(segmentKey, 0, 0) : -1;

    // The configuration of the current device is written by the quit
    // sequence: take away what the running program wrote of it so far. (The
    // guard's key file, checked below, goes only after that save step.)
    const QStringList saved =
        filesBelow(run.configRoot()).filter(QRegularExpression(QStringLiteral("/KelvoToneBenchConfig\\.json$")));
    for (const QString& file : saved)
        QVERIFY(QFile::remove(file));
    const QStringList before = entriesBelow(run.configRoot());

    QCOMPARE(::kill(pid_t(run.process().processId()), signalNumber), 0);
    QVERIFY(run.process().waitForFinished(60000));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);

    const QString log = run.logText();
    QVERIFY2(log.contains(QStringLiteral("[QuitSignalWatcher] ") + QString::fromLatin1(QTest::currentDataTag())
                          + QStringLiteral(" received, quitting")),
             qPrintable(log.right(2000)));
    // Saved again, and nothing left behind: no key file, no socket, no empty
    // scan folder, no save temporary.
    for (const QString& file : saved)
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    QCOMPARE(QDir(runtime).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (segmentId >= 0) {
        struct shmid_ds status {};
        errno = 0;
        QCOMPARE(::shmctl(segmentId, IPC_STAT, &status), -1);
        QVERIFY2(errno == EINVAL || errno == EIDRM, qPrintable(QString::number(status.shm_nattch)));
    }
    for (const QString& file : filesBelow(run.configRoot()))
        QVERIFY2(!SaveLeftovers::isLeftoverName(QFileInfo(file).fileName()), qPrintable(file));
    // The quit sequence, which runs after the log handler stopped, made
    // nothing but the configuration files it saves (no folder such as
    // "vst/default", no file of its messages).
    QStringList made;
    for (const QString& entry : entriesBelow(run.configRoot())) {
        if (!before.contains(entry) && !SaveLeftovers::ownFileNames().contains(QFileInfo(entry).fileName()))
            made << entry;
    }
    QCOMPARE(made, QStringList());
    QCOMPARE(run.qmlComplaints(), QStringList());

    // The next start comes up as the first instance. (Whether it finds a
    // segment under its key is not asked here: segments that killed programs
    // of any kind left behind share the few bits of a key, and the guard
    // takes such a one over. That this program left none is checked above.)
    ProgramRun next(QStringLiteral("next-") + QTest::currentDataTag(), env);
    QVERIFY2(next.startAndWaitForLoop(), qPrintable(next.stderrText().right(2000)));
    QVERIFY(QFileInfo::exists(runtime + QStringLiteral("/KelvoToneBench2x2.ActivateServer")));
    next.process().terminate();
    QVERIFY(next.process().waitForFinished(60000));
    QCOMPARE(next.process().exitCode(), 0);
    QCOMPARE(next.qmlComplaints(), QStringList());
}

void TestStartupQuit::leftoversRemovedAtStart()
{
    const QProcessEnvironment env = ProgramRun::ownFolders(QStringLiteral("leftovers"));
    const QString root = env.value(QStringLiteral("HOME")) + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
    const QStringList leftovers{root + QStringLiteral("/GlobalConfig.json.Ab12Cd"),
                                root + QStringLiteral("/KT40 Live/KelvoToneBenchConfig.json.q1w2e3"),
                                root + QStringLiteral("/vst/In_1/presets.json.a1b2c3")};
    const QString kept = root + QStringLiteral("/KT40 Live/notes.txt.abcdef");
    for (const QString& path : leftovers + QStringList{kept}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\"");
    }

    ProgramRun run(QStringLiteral("leftovers"), env);
    QVERIFY2(run.startAndWaitForLoop(), qPrintable(run.stderrText().right(2000)));
    for (const QString& path : leftovers) {
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(run.logText().contains(path));
    }
    QVERIFY(QFileInfo::exists(kept));
    run.process().terminate();
    QVERIFY(run.process().waitForFinished(60000));
    QCOMPARE(run.process().exitCode(), 0);
}

TB_TEST_MAIN(TestStartupQuit)
#include "tst_startup_quit.moc"
