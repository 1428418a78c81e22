// The result file's folder: this user's alone, never through a link or a
// folder someone else owns.
#include "TestMain.h"

#include "ScanResultFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs ScanResultFolder against throwaway directory trees. A table row points the environment into
// its own QTemporaryDir, builds the obstacle its setup names, calls prepare() or removeIfEmpty()
// and then looks at what is on disk. The environment is the one input these calls share with the
// test, so an EnvGuard has to be made before the first variable is changed. Modes are read with
// lstat, so a link can't pass off its target's mode as its own.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    // The mask keeps the setuid, setgid and sticky bits too, so a stray one fails the comparison
    // with 0700. A failed lstat gives a value that no real mode equals.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Restores the environment a row changed.
struct EnvGuard
{
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray tmp = qgetenv("TMPDIR");
    // Runs on each way out of a row, including the early return inside a failed QVERIFY or a
    // QSKIP.
    ~EnvGuard()
    {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
    }
};

} // namespace

class TestPlugsiftResultFolder : public QObject
{
    Q_OBJECT

private slots:
    void placeAndMode_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected"); // relative to the row's folder; empty: refused
        const QString uid = QString::number(::geteuid());
        QTest::newRow("private runtime folder") << "runtime" << "run/ToneBench/VstScan";
        QTest::newRow("no runtime folder") << "no-runtime" << "tmp/ToneBench-" + uid + "/VstScan";
        // An unsuitable runtime folder is passed over, not repaired: the result moves to the
        // temporary folder, under a name carrying the user id, for example ToneBench-1000 for uid
        // 1000.
        QTest::newRow("runtime folder open to others") << "open-runtime" << "tmp/ToneBench-" + uid + "/VstScan";
        QTest::newRow("relative runtime folder") << "relative-runtime" << "tmp/ToneBench-" + uid + "/VstScan";
        // ToneBench and VstScan are handled differently from the runtime folder: when they belong
        // to this user but are too open, they are tightened in place.
        QTest::newRow("own folder open to others is closed") << "open-top" << "run/ToneBench/VstScan";
        // From here on prepare() must refuse. In the link rows the temporary folder is usable, yet
        // a bad folder below an accepted runtime folder does not lead to the fallback.
        QTest::newRow("top folder is a link") << "link-top" << "";
        QTest::newRow("scan folder is a link") << "link-scan" << "";
        QTest::newRow("scan folder is a file") << "file-scan" << "";
        QTest::newRow("temporary folder is a file") << "file-tmp" << "";
        QTest::newRow("folder of another user") << "foreign-top" << "";
    }
    void placeAndMode()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        EnvGuard guard;
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString run = root + "/run";
        const QString tmp = root + "/tmp";
        const QString elsewhere = root + "/elsewhere";
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(tmp) && QDir().mkpath(elsewhere));
        // mkpath leaves the mode to the umask, often 0755, which would turn every runtime row into
        // the "open-runtime" case.
        QVERIFY(::chmod(QFile::encodeName(run).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qputenv("TMPDIR", QFile::encodeName(tmp));

        if (setup == "no-runtime")
            qunsetenv("XDG_RUNTIME_DIR");
        if (setup == "open-runtime")
            QVERIFY(::chmod(QFile::encodeName(run).constData(), 0755) == 0);
        if (setup == "relative-runtime")
            qputenv("XDG_RUNTIME_DIR", "run");
        if (setup == "open-top") {
            QVERIFY(QDir().mkpath(run + "/ToneBench/VstScan"));
            QVERIFY(::chmod(QFile::encodeName(run + "/ToneBench").constData(), 0777) == 0);
            QVERIFY(::chmod(QFile::encodeName(run + "/ToneBench/VstScan").constData(), 0755) == 0);
        }
        // The target is an ordinary folder of the same user, so being a link is the only thing
        // that can get it refused.
        if (setup == "link-top")
            QVERIFY(QFile::link(elsewhere, run + "/ToneBench"));
        if (setup == "link-scan") {
            QVERIFY(QDir().mkpath(run + "/ToneBench"));
            QVERIFY(QFile::link(elsewhere, run + "/ToneBench/VstScan"));
        }
        if (setup == "file-scan") {
            QVERIFY(QDir().mkpath(run + "/ToneBench"));
            QFile f(run + "/ToneBench/VstScan");
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The runtime folder has to go first, or prepare() would never reach the temporary one.
        if (setup == "file-tmp") {
            qunsetenv("XDG_RUNTIME_DIR");
            QVERIFY(QDir(tmp).removeRecursively());
            QFile f(tmp);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (setup == "foreign-top") {
            // Only root may give a folder away. QSKIP leaves out this row alone; the others still
            // run.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QVERIFY(QDir().mkpath(run + "/ToneBench"));
            QVERIFY(::chown(QFile::encodeName(run + "/ToneBench").constData(), 65534, 65534) == 0);
        }

        QString error;
        const QString folder = ScanResultFolder::prepare(&error);
        if (expected.isEmpty()) {
            QVERIFY2(folder.isEmpty(), qPrintable(folder));
            QVERIFY(!error.isEmpty());
            QVERIFY(QDir(elsewhere).isEmpty()); // nothing was created through a link
            return;
        }
        QCOMPARE(folder, root + "/" + expected);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(modeOf(folder), mode_t(0700));
        // The parent must be private as well: in the "open-top" row it starts at 0777 and its
        // VstScan at 0755.
        QCOMPARE(modeOf(QFileInfo(folder).path()), mode_t(0700));
    }

    void removeIfEmpty_data()
    {
        QTest::addColumn<QString>("setup");
        // Paths are relative to the runtime folder and must be listed in sorted order, as the walk
        // below sorts what it finds.
        QTest::addColumn<QStringList>("left"); // what stays in the runtime folder afterwards
        QTest::newRow("empty folders") << "empty" << QStringList();
        QTest::newRow("never made") << "none" << QStringList();
        QTest::newRow("a result file in it") << "result-file"
                                              << QStringList{"ToneBench", "ToneBench/VstScan",
                                                             "ToneBench/VstScan/vstscan_1_2.jsonl"};
        // The two folders are judged separately: the empty VstScan goes, while ToneBench stays
        // because of the notes file.
        QTest::newRow("something else beside it") << "sibling" << QStringList{"ToneBench", "ToneBench/notes"};
        QTest::newRow("scan folder is a link") << "link-scan"
                                               << QStringList{"ToneBench", "ToneBench/VstScan"};
    }
    void removeIfEmpty()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, left);
        EnvGuard guard;
        QTemporaryDir dir;
        const QString run = dir.path() + "/run";
        const QString elsewhere = dir.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(elsewhere));
        QVERIFY(::chmod(QFile::encodeName(run).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));

        // The link is laid by hand because prepare() refuses such a folder and would not get this
        // far.
        if (setup == "link-scan") {
            QVERIFY(QDir().mkpath(run + "/ToneBench"));
            QVERIFY(QFile::link(elsewhere, run + "/ToneBench/VstScan"));
        } else if (setup != "none") {
            QCOMPARE(ScanResultFolder::prepare(), run + "/ToneBench/VstScan");
        }
        if (setup == "result-file") {
            QFile f(run + "/ToneBench/VstScan/vstscan_1_2.jsonl");
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (setup == "sibling") {
            QFile f(run + "/ToneBench/notes");
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        ScanResultFolder::removeIfEmpty();
        QStringList found;
        // Hidden and system entries are included so that nothing left over escapes the comparison.
        // Links are listed but not entered, as FollowSymlinks is not set.
        QDirIterator it(run, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // Cuts the runtime folder and its slash off the front, so run/ToneBench/notes becomes
        // ToneBench/notes.
        while (it.hasNext())
            found << it.next().mid(run.size() + 1);
        found.sort();
        QCOMPARE(found, left);
        QVERIFY(QFileInfo(elsewhere).isDir()); // a link's target is never touched
    }

    void fileName()
    {
        // The second number does not fit in 32 bits, so this also catches a parameter narrowed to
        // int.
        QCOMPARE(ScanResultFolder::fileName(4321, 1700000000123), QStringLiteral("vstscan_4321_1700000000123.jsonl"));
    }
};

TB_TEST_GUILESS_MAIN(TestPlugsiftResultFolder)
#include "tst_plugsift_resultfolder.moc"
