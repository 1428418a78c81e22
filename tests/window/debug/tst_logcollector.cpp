// Collecting the logs into a zip: what the archive holds (the log folder and
// the audio-session logs, nothing reached through links), the staging, and
// the failures (cancelled, no archiver, archiver refusing).

#include "DebugDoubles.h"
#include "ConfigFolder.h"
#include "DebugToolPaths.h"
#include "LogCollector.h"
#include "TestMain.h"
#include "WidgetContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

namespace {

// The entry names of a zip file, sorted; empty when it cannot be read.
QStringList listing(const QString& zip)
{
    QStringList names;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // If the file does not open as a zip, the loop is skipped and the list stays empty, so a
    // comparison with expected names fails rather than the helper.
    if (archive_read_open_filename(a, QFile::encodeName(zip).constData(), 10240) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            // The path belongs to the entry, which the next header read reuses; fromUtf8 takes a
            // copy that outlives it.
            names << QString::fromUtf8(archive_entry_pathname(entry));
            archive_read_data_skip(a);
        }
    }
    archive_read_free(a);
    // Sorting makes the result independent of the order in which the archiver stored the entries.
    // Callers must compare with a sorted list.
    names.sort();
    return names;
}

// Creates the missing parent folders first, so naming a file is enough to bring a log folder into
// being. A failed QVERIFY marks the test as failed but returns from this helper only, not from the
// calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// Every test runs against folders under m_dir that init() names anew, with the folder dialog
// answered by a ScriptedChooser and the opened folders noted by a RecordingOpener. The zip is then
// read back with listing() and compared as a whole, so an entry too many fails as surely as a
// missing one.
class TestLogCollector : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The two log folders are only
    // named here, not created: a test that wants one writes into it, and
    // noLogsAndTwiceInOneSecond() relies on their absence.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_sources.logFolder = m_dir.filePath("config/Log");
        m_sources.audioSessionFolder = m_dir.filePath("app/logs/audiosession");
        // Set again each time because failures() puts other programs here.
        m_sources.archiver = TB_DITTO;
        m_chosen = m_dir.filePath("chosen");
        QVERIFY(QDir().mkpath(m_chosen));
    }

    void cleanup()
    {
        // removeRecursively() deletes links without following them, so the link loop made in
        // archiveHoldsTheLogs() does no harm. It also deletes the top folder itself, which must be
        // made again because m_dir keeps its path for the whole run.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // The archive holds both log folders under the top folder, hidden files
    // and empty folders included; what links point at stays out, loops
    // included; the stage is gone and the chosen folder is opened.
    void archiveHoldsTheLogs()
    {
        writeFile(m_sources.logFolder + "/KelvoToneBenchLog.txt", "started\n");
        writeFile(m_sources.logFolder + "/.hidden", "h");
        QVERIFY(QDir().mkpath(m_sources.logFolder + "/empty"));
        writeFile(m_sources.audioSessionFolder + "/x.log", "session\n");
        writeFile(m_dir.filePath("outside/secret.txt"), "not a log");
        QVERIFY(QFile::link(m_dir.filePath("outside"), m_sources.logFolder + "/linkedFolder"));
        QVERIFY(QFile::link(m_dir.filePath("outside/secret.txt"), m_sources.logFolder + "/linked.txt"));
        // This link leads back to the folder that holds it, so a copy that followed it would
        // descend without end.
        QVERIFY(QFile::link(m_sources.logFolder, m_sources.logFolder + "/loop"));

        // m_dir already exists at this point and is in both listings; a stage left behind by
        // collect() would show as an extra entry in the second.
        const QStringList tempBefore = QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        ScriptedChooser chooser;
        chooser.answers << m_chosen;
        RecordingOpener opener;
        const LogCollector::Result result = LogCollector(m_sources, chooser, opener).collect();

        QVERIFY(result.ok);
        QCOMPARE(chooser.titles, QStringList{"选择日志保存目录"});
        const QRegularExpression name("^ToneBenchLogs_\\d{8}_\\d{6}\\.zip$");
        QCOMPARE(QFileInfo(result.path).path(), m_chosen);
        QVERIFY(name.match(QFileInfo(result.path).fileName()).hasMatch());
        // The folder inside the zip must bear the zip's own name without the suffix, so the
        // expected entries are derived from the returned path.
        const QString top = QFileInfo(result.path).completeBaseName() + "/";
        // Folders are entries of their own, ending in a slash, which is how the empty folder can
        // be seen. The three links are absent from this list, so an entry for one would fail the
        // comparison.
        const QStringList expected{top, top + "Log/", top + "Log/.hidden", top + "Log/KelvoToneBenchLog.txt",
                                   top + "Log/empty/", top + "audiosession/", top + "audiosession/x.log"};
        QStringList expectedSorted = expected;
        // The default sort goes by character code, capitals before small letters: "Log/" comes
        // before "audiosession/". Both sides must be sorted by the same rule.
        expectedSorted.sort();
        QCOMPARE(listing(result.path), expectedSorted);
        QCOMPARE(opener.opened, QStringList{m_chosen});
        // Nothing of the stage is left in the temporary folder.
        QCOMPARE(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), tempBefore);
    }

    // A log folder that is itself a link is not followed: what it points at
    // stays out, the other folder is archived as ever.
    void linkedLogFolderIsNotFollowed_data()
    {
        QTest::addColumn<bool>("logFolderLinked");
        QTest::newRow("Log") << true;
        QTest::newRow("audiosession") << false;
    }
    void linkedLogFolderIsNotFollowed()
    {
        QFETCH(bool, logFolderLinked);
        writeFile(m_dir.filePath("outside/secret.txt"), "not a log");
        const QString linked = logFolderLinked ? m_sources.logFolder : m_sources.audioSessionFolder;
        const QString real = logFolderLinked ? m_sources.audioSessionFolder : m_sources.logFolder;
        // Only the parent is created: QFile::link() fails when the link's own name is already
        // taken.
        QVERIFY(QDir().mkpath(QFileInfo(linked).path()));
        QVERIFY(QFile::link(m_dir.filePath("outside"), linked));
        writeFile(real + "/real.log", "logged\n");

        ScriptedChooser chooser;
        chooser.answers << m_chosen;
        RecordingOpener opener;
        const LogCollector::Result result = LogCollector(m_sources, chooser, opener).collect();
        QVERIFY(result.ok);
        const QString top = QFileInfo(result.path).completeBaseName() + "/";
        const QString realName = logFolderLinked ? "audiosession/" : "Log/";
        // Needs no sorting, as each name is the beginning of the next. The linked folder must not
        // appear even as an empty one.
        QCOMPARE(listing(result.path), (QStringList{top, top + realName, top + realName + "real.log"}));
    }

    // A stage name someone planted in the shared temporary folder is not used.
    void plantedStageIsNotUsed()
    {
        writeFile(m_sources.logFolder + "/KelvoToneBenchLog.txt", "started\n");
        const QString victim = m_dir.filePath("victim");
        writeFile(victim + "/keep.txt", "mine");
        // Every stage name of the coming seconds points at the victim.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList planted;
        // Five names, from now to four seconds later, because collect() takes its time stamp
        // somewhat after this loop.
        for (int s = 0; s < 5; ++s) {
            const QString p = QDir::tempPath() + "/ToneBenchLogs_" + now.addSecs(s).toString("yyyyMMdd_hhmmss");
            // Linking fails where the name already exists, so the list holds only links made here
            // and the removal below touches nothing else.
            if (QFile::link(victim, p))
                planted << p;
        }
        ScriptedChooser chooser;
        chooser.answers << m_chosen;
        RecordingOpener opener;
        const LogCollector::Result result = LogCollector(m_sources, chooser, opener).collect();
        // Removed before the checks: a failing QVERIFY returns at once, and these links lie
        // outside m_dir, where cleanup() does not reach.
        for (const QString& p : planted)
            QFile::remove(p);
        QVERIFY(result.ok);
        // Shows both that nothing was written beside keep.txt and that clearing the stage did not
        // delete through the link.
        QCOMPARE(QDir(victim).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});
    }

    // The path column is what the result must carry on failure: nothing after a cancelled dialog,
    // the chosen folder when the archiver is at fault. Of the two archiver rows, the first program
    // cannot be started, while the second starts and exits with a non-zero code.
    void failures_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("archiver");
        QTest::addColumn<QString>("path");
        QTest::newRow("cancelled") << QString() << QString(TB_DITTO) << QString();
        QTest::newRow("no archiver") << "chosen" << "/nonexistent/ditto" << "chosen";
        QTest::newRow("archiver fails") << "chosen" << "/bin/false" << "chosen";
    }
    void failures()
    {
        QFETCH(QString, answer);
        QFETCH(QString, archiver);
        QFETCH(QString, path);
        writeFile(m_sources.logFolder + "/KelvoToneBenchLog.txt", "started\n");
        m_sources.archiver = archiver;
        ScriptedChooser chooser;
        chooser.answers << (answer.isEmpty() ? QString() : m_dir.filePath(answer));
        RecordingOpener opener;
        const LogCollector::Result result = LogCollector(m_sources, chooser, opener).collect();
        QVERIFY(!result.ok);
        QCOMPARE(result.path, path.isEmpty() ? QString() : m_dir.filePath(path));
        // A failed run must leave no partial zip in the chosen folder.
        QCOMPARE(QDir(m_chosen).entryList(QDir::Files), QStringList());
    }

    // With no log folder at all the archive still holds its top folder, and
    // collecting again within the second replaces the zip.
    void noLogsAndTwiceInOneSecond()
    {
        ScriptedChooser chooser;
        chooser.answers << m_chosen << m_chosen;
        RecordingOpener opener;
        LogCollector collector(m_sources, chooser, opener);
        LogCollector::Result first = collector.collect();
        LogCollector::Result second = collector.collect();
        QVERIFY(first.ok);
        QVERIFY(second.ok);
        QCOMPARE(listing(second.path), QStringList{QFileInfo(second.path).completeBaseName() + "/"});
        // One file when both runs fall within the same second and share a name, two when the clock
        // moved on between them.
        QVERIFY(QDir(m_chosen).entryList(QDir::Files).size() <= 2);
    }

    // Through the container, as the developer window and Help call it: the
    // program's own log folder in the zip, reported with logsCollected.
    void containerCollectsTheProgramLogs()
    {
        // The container finds its log folder through ConfigFolder, so m_sources plays no part in
        // this test.
        writeFile(ConfigFolder::root() + "/Log/KelvoToneBenchLog.txt", "started\n");
        WidgetContainer container;
        ScriptedChooser chooser;
        chooser.answers << m_chosen;
        RecordingOpener opener;
        container.setFileChooser(&chooser);
        container.setDesktopOpener(&opener);
        DebugToolPaths paths;
        paths.archiver = TB_DITTO;
        // This folder is never created, which is why all four drivers are reported as not
        // installed below.
        paths.driverRoot = m_dir.filePath("no-drivers");
        container.setDebugToolPaths(paths);
        QSignalSpy collected(&container, &WidgetContainer::logsCollected);
        container.collectLogs();
        // Checked without waiting: the signal must have come by the time collectLogs() returns.
        // Its arguments are the success flag and the path of the zip.
        QCOMPARE(collected.size(), 1);
        QVERIFY(collected.at(0).at(0).toBool());
        const QString zip = collected.at(0).at(1).toString();
        const QString top = QFileInfo(zip).completeBaseName() + "/";
        // Looks for one entry instead of comparing the whole list, as the program's own log folder
        // may hold other files.
        QVERIFY(listing(zip).contains(top + "Log/KelvoToneBenchLog.txt"));
        QCOMPARE(container.virtualDriverVersion(),
                 (QStringList{"ToneBenchStream.driver: 未安装", "ToneBenchChat.driver: 未安装",
                              "ToneBenchCustom.driver: 未安装", "ToneBenchMulti.driver: 未安装"}));
        // The container is declared before the chooser and the opener and so is destroyed after
        // them; its pointers are cleared while both still exist.
        container.setFileChooser(nullptr);
        container.setDesktopOpener(nullptr);
    }

    // The stand-in takes only the one command line.
    void archiverCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no arguments") << QStringList{} << 2;
        QTest::newRow("options reordered") << QStringList{"-k", "-c", "--sequesterRsrc", "--keepParent", "a", "b"}
                                           << 2;
        QTest::newRow("extra argument") << QStringList{"-c", "-k", "--sequesterRsrc", "--keepParent", "a", "b", "c"}
                                        << 2;
        QTest::newRow("missing source") << QStringList{"-c", "-k", "--sequesterRsrc", "--keepParent", "/nonexistent",
                                                       "b.zip"}
                                        << 1;
    }
    void archiverCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QProcess p;
        // Relative names such as b.zip resolve against this folder, where the last check looks for
        // it.
        p.setWorkingDirectory(m_dir.path());
        p.start(TB_DITTO, arguments);
        // Also false when the program could not be started, so the exit code is read only after a
        // run that ended.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("b.zip")));
    }

private:
    // One folder for the whole test object; cleanup() empties it between tests, and it is deleted
    // with the object.
    QTemporaryDir m_dir;
    LogCollector::Sources m_sources;
    QString m_chosen;
};

TB_TEST_MAIN(TestLogCollector)
#include "tst_logcollector.moc"
