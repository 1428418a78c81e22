// The Plugsift program when things go wrong: a stop sent with the folders, a
// plug-in that hangs, one that crashes the worker (and the file it names
// first), a file left out, plug-ins that print protocol lines or carry names
// that are not UTF-8, hold line breaks, look like escapes, are far too long or
// empty, files in folders whose names hold backslashes or bytes that are not
// UTF-8, four workers saving at once, and a
// parent program that dies, also before it has sent all folders.
#include "TestMain.h"

#include "WorkerRig.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace plugsifttest;

class TestPlugsiftFaults : public QObject
{
    Q_OBJECT

private slots:
    void stopInTheSameWriteAsTheFolders();
    void hangingPluginStopsOnRequest();
    void crashingPluginLeavesReadableResult();
    void crashingPluginIsNamedBeforeItLoads();
    void skippedFileIsNeverLoaded();
    void printedLinesNeverReachTheReader();
    void oddNamesStayApartAndOffTheLogLines();
    void everyNameLeavesOneRecord_data();
    void everyNameLeavesOneRecord();
    void pathsNameTheFile_data();
    void pathsNameTheFile();
    void fourWorkersKeepEveryPlugin();
    void deadParentEndsTheWorker();
    void parentDeadBeforeEndOfInputEndsTheWorker();

private:
    // Reaps a child of this process (a subreaper) within 10 s; its wait status, or -1.
    static int reap(pid_t pid);
};

int TestPlugsiftFaults::reap(pid_t pid)
{
    int status = 0;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired();) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        QTest::qWait(20);
    }
    return -1;
}

void TestPlugsiftFaults::stopInTheSameWriteAsTheFolders()
{
    Sandbox box;
    // The first folder never finishes, so only the "STOP" can end the worker.
    const QString held = box.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}});
    const QString other = box.folder("other", {{PBX_GAIN, "gain.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(held.toUtf8() + "\n" + other.toUtf8() + "\nEND_INPUT\nSTOP\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    const QStringList types = typesOf(w.out());
    QCOMPARE(types.first(), QStringLiteral("scanFile"));
    QCOMPARE(types.last(), QStringLiteral("stopped"));
    QCOMPARE(types.count("stopped") + types.count("finished"), 1);
    const QString resultPath = jsonLines(w.out()).first().value("path").toString();
    QVERIFY(!readFile(resultPath).contains(other.toUtf8())); // the second folder was never started
}

void TestPlugsiftFaults::hangingPluginStopsOnRequest()
{
    Sandbox box;
    const QString held = box.folder("held", {{PBX_GAIN, "a_gain.pbx"}, {PBX_HOLD_SCAN, "hold.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(held.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.waitForLine("sync"));
    w.write("STOP\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    QCOMPARE(typesOf(w.out()).last(), QStringLiteral("stopped"));
    QCOMPARE(typesOf(w.out()).count("stopped"), 1);

    // What was synced is whole and names the folder; nothing was finished.
    const QList<QJsonObject> control = jsonLines(w.out());
    const QByteArray data = readFile(control.first().value("path").toString());
    qint64 lastSync = 0;
    for (const QJsonObject& line : control) {
        if (line.value("type") == QLatin1String("sync"))
            lastSync = line.value("offset").toInteger();
    }
    QCOMPARE(lastSync, qint64(data.size()));
    const QStringList dataTypes = typesOf(data);
    QVERIFY(dataTypes.contains("progress"));
    QVERIFY(!dataTypes.contains("directoryDone"));
}

void TestPlugsiftFaults::crashingPluginLeavesReadableResult()
{
    Sandbox box;
    const QString good = box.folder("good", {{PBX_GAIN, "gain.pbx"}, {PBX_MULTI, "multi.pbx"}});
    const QString bad = box.folder("bad", {{PBX_CRASH_SCAN, "crash.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(good.toUtf8() + "\n" + bad.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(w.process().exitStatus() == QProcess::CrashExit || w.process().exitCode() != 0);

    const QList<QJsonObject> control = jsonLines(w.out());
    QVERIFY(!control.isEmpty());
    QCOMPARE(control.first().value("type").toString(), QStringLiteral("scanFile"));
    QVERIFY(!typesOf(w.out()).contains("finished") && !typesOf(w.out()).contains("stopped"));
    qint64 lastSync = -1;
    for (const QJsonObject& line : control) {
        if (line.value("type") == QLatin1String("sync"))
            lastSync = line.value("offset").toInteger();
    }
    QVERIFY(lastSync > 0);

    // Every line up to the last sync is whole and the good folder is in it.
    const QByteArray synced = readFile(control.first().value("path").toString()).left(lastSync);
    QCOMPARE(synced.size(), lastSync);
    QVERIFY(synced.endsWith('\n'));
    QStringList names;
    bool goodDone = false;
    for (const QByteArray& raw : synced.split('\n')) {
        if (raw.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonObject line = QJsonDocument::fromJson(raw, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (const QJsonValue& item : line.value("items").toArray())
            names << item.toObject().value("name").toString();
        goodDone = goodDone || (line.value("type") == QLatin1String("directoryDone") && line.value("directory") == good);
    }
    QVERIFY(goodDone);
    QCOMPARE(names, (QStringList {"Gain", "Multi A", "Multi B"}));
}

void TestPlugsiftFaults::crashingPluginIsNamedBeforeItLoads()
{
    Sandbox box;
    const QString bad = box.folder("bad", {{PBX_GAIN, "a_gain.pbx"}, {PBX_CRASH_SCAN, "m_crash.pbx"}, {PBX_MULTI, "z_multi.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(bad.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(!w.endedCleanly());

    // Each file is named before it loads and once it is done; the last line
    // names the file that took the worker down.
    QStringList probes;
    for (const QJsonObject& line : jsonLines(w.out())) {
        const QString type = line.value("type").toString();
        if (type == "probing" || type == "probed")
            probes << type + " " + QFileInfo(line.value("path").toString()).fileName();
    }
    QCOMPARE(probes, (QStringList {"probing a_gain.pbx", "probed a_gain.pbx", "probing m_crash.pbx"}));
    QCOMPARE(jsonLines(w.out()).last().value("path").toString(), bad + "/m_crash.pbx");
}

void TestPlugsiftFaults::skippedFileIsNeverLoaded()
{
    Sandbox box;
    const QString bad = box.folder("bad", {{PBX_GAIN, "a_gain.pbx"}, {PBX_CRASH_SCAN, "m_crash.pbx"}, {PBX_MULTI, "z_multi.pbx"}});
    Worker w(box, {"--stdin", "--skip", bad + "/m_crash.pbx"});
    QVERIFY(w.started());
    w.write(bad.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    QCOMPARE(typesOf(w.out()).last(), QStringLiteral("finished"));
    QVERIFY(!w.out().contains("m_crash.pbx"));
    QCOMPARE(reportedNames(w.out()), (QStringList {"Gain", "Multi A", "Multi B"}));
    QVERIFY(readFile(box.logPath()).contains("[Plugsift] Skipping plug-in file that stopped an earlier scan: " + bad.toUtf8()
                                             + "/m_crash.pbx\r\n"));
}

void TestPlugsiftFaults::printedLinesNeverReachTheReader()
{
    Sandbox box;
    // The printer loads first and prints "finished" and "stopped" lines; the
    // scan must go on to the other plug-ins and the next folder.
    const QString a = box.folder("A", {{PBX_PRINTER, "a_printer.pbx"}, {PBX_GAIN, "b_gain.pbx"}});
    const QString b = box.folder("B", {{PBX_MULTI, "multi.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(a.toUtf8() + "\n" + b.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());

    const QStringList types = typesOf(w.out());
    QCOMPARE(types.count("finished"), 1);
    QCOMPARE(types.count("stopped"), 0);
    QCOMPARE(types.last(), QStringLiteral("finished"));
    for (const QByteArray& raw : w.out().split('\n')) {
        QJsonParseError error {};
        QVERIFY2(raw.isEmpty() || (QJsonDocument::fromJson(raw, &error).isObject() && error.error == QJsonParseError::NoError),
                 raw.constData());
    }
    QCOMPARE(reportedNames(w.out()), (QStringList {"Printer", "Gain", "Multi A", "Multi B"}));
    // What the plug-in printed went to standard error instead.
    QVERIFY(w.err().contains("{\"type\":\"finished\"}\n"));
    QVERIFY(w.err().contains("{\"type\":\"stopped\"}\n"));
}

void TestPlugsiftFaults::oddNamesStayApartAndOffTheLogLines()
{
    Sandbox box;
    const QString folder = box.folder("odd", {{PBX_ODDNAMES, "odd.pbx"}});
    Worker w(box, {"--dir", folder});
    QVERIFY(w.started());
    w.closeInput();
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());

    // The bytes that are not UTF-8 keep the two names apart, in the lines and
    // in the scan list alike.
    const QStringList names = fieldOfLines(w.out(), "plugin", "name");
    const QString split = QStringLiteral("Split\n00:00:00:000\t[Plugsift] forged");
    QCOMPARE(names, (QStringList {QStringLiteral("Twin\\xFF"), QStringLiteral("Twin\\xFE"), split}));
    QStringList expected = names;
    expected.sort();
    QCOMPARE(scanListNames(box.scanListPath()), expected);

    // A name cannot split a log line or start one of its own.
    const QByteArray log = readFile(box.logPath());
    QVERIFY(log.contains("name:Split\\n00:00:00:000\\t[Plugsift] forged filePath"));
    for (const QByteArray& raw : log.split('\n'))
        QVERIFY2(raw.isEmpty() || QRegularExpression("^\\d\\d:\\d\\d:\\d\\d:\\d{3}\\t").match(QString::fromUtf8(raw)).hasMatch()
                     && !raw.startsWith("00:00:00:000\t[Plugsift] forged"),
                 raw.constData());
}

void TestPlugsiftFaults::everyNameLeavesOneRecord_data()
{
    // The names of one plug-in file (pbx_hostile_names), as they read.
    QTest::addColumn<QString>("name");
    QString stray; // 2 KB of continuation bytes: as many as a record's name holds
    for (int i = 0; i < 255; ++i)
        stray += QStringLiteral("\\x8") + QString::number(i % 16, 16).toUpper();
    QTest::newRow("2 KB of stray bytes") << stray;
    QTest::newRow("the escape typed out") << QStringLiteral("Twin\\\\xFF");
    QTest::newRow("a stray byte") << QStringLiteral("Twin\\xFF");
    QTest::newRow("no name") << QString();
}

void TestPlugsiftFaults::everyNameLeavesOneRecord()
{
    QFETCH(QString, name);
    Sandbox box;
    const QString folder = box.folder("hostile", {{PBX_HOSTILE_NAMES, "hostile.pbx"}});
    const QString path = folder + "/hostile.pbx";
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(folder.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());

    // Reported to ToneBench once,
    QCOMPARE(reportedNames(w.out()).count(name), 1);
    // and one record of its own in the scan list, beside the file's three others.
    const QJsonArray plugins = QJsonDocument::fromJson(readFile(box.scanListPath())).object().value("plugins").toArray();
    QCOMPARE(plugins.size(), 4);
    int records = 0;
    for (const QJsonValue& plugin : plugins) {
        QCOMPARE(plugin.toObject().value("filePath").toString(), path);
        records += plugin.toObject().value("name").toString() == name ? 1 : 0;
    }
    QCOMPARE(records, 1);
}

void TestPlugsiftFaults::pathsNameTheFile_data()
{
    // A sub-folder and the plug-in file in it, as bytes on disk and as the
    // worker's lines and the scan list give them.
    QTest::addColumn<QByteArray>("folderBytes");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::newRow("backslash before x") << QByteArray("VST\\x64") << QByteArray("gain.pbx") << QStringLiteral("VST\\x64")
                                        << QStringLiteral("gain.pbx");
    QTest::newRow("two backslashes") << QByteArray("a\\\\b") << QByteArray("gain.pbx") << QStringLiteral("a\\\\b")
                                     << QStringLiteral("gain.pbx");
    QTest::newRow("backslash ending the folder") << QByteArray("tail\\") << QByteArray("gain.pbx")
                                                 << QStringLiteral("tail\\") << QStringLiteral("gain.pbx");
    QTest::newRow("backslashes in the file name") << QByteArray("plain") << QByteArray("g\\x4\\\\.pbx")
                                                  << QStringLiteral("plain") << QStringLiteral("g\\x4\\\\.pbx");
    // No text spells such a path: it reads without losing a byte, as a whole.
    QTest::newRow("not UTF-8") << QByteArray("VST\\x64 \xFF") << QByteArray("gain.pbx")
                               << QStringLiteral("VST\\\\x64 \\xFF") << QStringLiteral("gain.pbx");
}

void TestPlugsiftFaults::pathsNameTheFile()
{
    QFETCH(QByteArray, folderBytes);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    Sandbox box;
    const QString scanned = box.folder("paths", {});
    const std::filesystem::path sub = (QFile::encodeName(scanned) + '/' + folderBytes).toStdString();
    // Made and removed by bytes: Qt cannot name a folder that is not UTF-8.
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::error_code ec; std::filesystem::remove_all(path, ec); }
    } remove {sub};
    QVERIFY(::mkdir(sub.c_str(), 0700) == 0);
    std::error_code ec;
    QVERIFY(std::filesystem::copy_file(QFile::encodeName(PBX_GAIN).toStdString(), sub / fileBytes.toStdString(), ec));
    const QString path = scanned + '/' + folder + '/' + file;

    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(scanned.toUtf8() + "\nEND_INPUT\n");
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());

    // The file is named so before it loads, in its record to ToneBench and in
    // the scan list.
    QCOMPARE(fieldOfLines(w.out(), "probing", "path"), QStringList {path});
    const QList<QJsonObject> items = reportedItems(w.out());
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().value("name").toString(), QStringLiteral("Gain"));
    QCOMPARE(items.first().value("filePath").toString(), path);
    QCOMPARE(items.first().value("fileName").toString(), file);
    const QJsonArray plugins = QJsonDocument::fromJson(readFile(box.scanListPath())).object().value("plugins").toArray();
    QCOMPARE(plugins.size(), 1);
    QCOMPARE(plugins.first().toObject().value("filePath").toString(), path);
    QCOMPARE(plugins.first().toObject().value("fileName").toString(), file);
}

void TestPlugsiftFaults::fourWorkersKeepEveryPlugin()
{
    Sandbox box;
    QStringList expected;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int id = 0; id < 4; ++id) {
        QList<QPair<QString, QString>> files;
        for (int i = 0; i < 6; ++i)
            files.append({PBX_GAIN, QStringLiteral("gain_%1_%2.pbx").arg(id).arg(i)});
        const QString folder = box.folder(QStringLiteral("w%1").arg(id), files);
        for (int i = 0; i < 6; ++i)
            expected << folder + QStringLiteral("/gain_%1_%2.pbx").arg(id).arg(i);
        // Standalone mode saves the list after every plug-in: the most saves at once.
        workers.push_back(std::make_unique<Worker>(box, QStringList {"--dir", folder}));
    }
    for (auto& w : workers) {
        QVERIFY(w->started());
        w->closeInput();
    }
    for (auto& w : workers) {
        QVERIFY(w->finish(60000));
        QVERIFY(w->endedCleanly());
    }
    QStringList paths;
    for (const QJsonValue& v : QJsonDocument::fromJson(readFile(box.scanListPath())).object().value("plugins").toArray())
        paths << v.toObject().value("filePath").toString();
    paths.sort();
    expected.sort();
    QCOMPARE(paths, expected);
}

void TestPlugsiftFaults::deadParentEndsTheWorker()
{
    // Orphans come to this process, so the ended worker can be reaped and checked.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Sandbox box;
    const QString held = box.folder("held", {{PBX_HOLD_SCAN, "hold.pbx"}});
    QProcess parent;
    parent.setProcessEnvironment(box.environment());
    parent.start(PLUGSIFT_PARENT, {PLUGSIFT, held});
    QVERIFY(parent.waitForStarted(10000));
    const qint64 parentPid = parent.processId();
    QByteArray out;
    QRegularExpressionMatch m;
    QDeadlineTimer deadline(30000);
    while (!(m.hasMatch() && out.contains("\"type\":\"sync\"")) && !deadline.hasExpired()) {
        parent.waitForReadyRead(100);
        out += parent.readAllStandardOutput();
        m = QRegularExpression("worker (\\d+)\n").match(QString::fromUtf8(out));
    }
    QVERIFY2(m.hasMatch() && out.contains("\"type\":\"sync\""), out.constData());
    const pid_t worker = pid_t(m.captured(1).toInt());

    // The parent dies; the worker's input closes with it, which alone stops nothing.
    ::kill(pid_t(parent.processId()), SIGKILL);
    QVERIFY(parent.waitForFinished(10000));
    int status = 0;
    // Reaping is a side effect: poll by hand rather than re-evaluate in a macro.
    pid_t reaped = 0;
    for (QDeadlineTimer deadline(10000); reaped != worker && !deadline.hasExpired();) {
        reaped = ::waitpid(worker, &status, WNOHANG);
        if (reaped != worker)
            QTest::qWait(20);
    }
    QCOMPARE(reaped, worker);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(readFile(box.logPath()).contains(
        QStringLiteral("\t[Plugsift] Parent process %1 is gone, stopping the scan\r\n").arg(parentPid).toUtf8()));
}

void TestPlugsiftFaults::parentDeadBeforeEndOfInputEndsTheWorker()
{
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Sandbox box;
    const QString folder = box.folder("a", {{PBX_GAIN, "gain.pbx"}});
    QProcess parent;
    parent.setProcessEnvironment(box.environment());
    parent.start(PLUGSIFT_PARENT, {PLUGSIFT, folder, "--no-end"});
    QVERIFY(parent.waitForStarted(10000));
    const qint64 parentPid = parent.processId();
    QByteArray out;
    QRegularExpressionMatch m;
    for (QDeadlineTimer deadline(30000); !m.hasMatch() && !deadline.hasExpired();) {
        parent.waitForReadyRead(100);
        out += parent.readAllStandardOutput();
        m = QRegularExpression("worker (\\d+) holder (\\d+)\n").match(QString::fromUtf8(out));
    }
    QVERIFY2(m.hasMatch(), out.constData());
    const pid_t worker = pid_t(m.captured(1).toInt());
    const pid_t holder = pid_t(m.captured(2).toInt());

    // The folder line is in, "END_INPUT" never comes, and the holder keeps the
    // input open after the parent is gone: only the parent watch can end it.
    ::kill(pid_t(parentPid), SIGKILL);
    QVERIFY(parent.waitForFinished(10000));
    const int status = reap(worker);
    ::kill(holder, SIGKILL);
    QVERIFY(reap(holder) != -1);
    QVERIFY2(status != -1, "the worker did not end");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(readFile(box.logPath()).contains(
        QStringLiteral("\t[Plugsift] Parent process %1 is gone, stopping the scan\r\n").arg(parentPid).toUtf8()));
    // Nothing was scanned: the folder list never ended.
    QVERIFY(!QFileInfo::exists(box.scanListPath()));
}

TB_TEST_GUILESS_MAIN(TestPlugsiftFaults)
#include "tst_plugsift_faults.moc"
