// The Plugsift program's lines byte for byte in both modes, its command line
// and input, folders it cannot scan, names beyond ASCII, and its log.
#include "TestMain.h"

#include "WorkerRig.h"

#include <unistd.h>

using namespace plugsifttest;

// Each test builds its folders in a fresh Sandbox, runs the worker to its end and then compares
// what it left behind: its output, the result file, the scan list or the log.
class TestPlugsiftLines : public QObject
{
    Q_OBJECT

private slots:
    void stdinModeLinesByteForByte();
    void standaloneModeLinesByteForByte();
    // Qt Test runs a "_data" slot first and then calls the slot of the same name once per row, so
    // the two names have to stay in step.
    void commandLineAndInput_data();
    void commandLineAndInput();
    void foldersThatCannotBeScanned_data();
    void foldersThatCannotBeScanned();
    void logLinesAndCut();
};

void TestPlugsiftLines::stdinModeLinesByteForByte()
{
    Sandbox box;
    const QList<FolderCase> folders = standardFolders(box);
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    // Taken while the worker runs, because QProcess gives 0 once the process has ended. The result
    // file's name holds this number.
    const qint64 pid = w.process().processId();
    QByteArray input;
    for (const FolderCase& f : folders)
        input += f.path.toUtf8() + "\n";
    // One write, then the input closes, as "printf ... | Plugsift --stdin" does:
    // a closed input is no stop.
    w.write(input + "END_INPUT\n");
    w.closeInput();
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    QCOMPARE(w.err(), QByteArray());

    // The scan thread names each file it loads while the main thread writes
    // its syncs, so those two lines sit anywhere between the syncs: they are
    // checked on their own, every other line byte for byte.
    QByteArray out;
    QStringList probes;
    for (const QByteArray& raw : w.out().split('\n')) {
        // The empty piece after the last newline parses to an empty object without a type and is
        // dropped in the last branch.
        const QJsonObject line = QJsonDocument::fromJson(raw).object();
        const QString type = line.value("type").toString();
        if (type == "probing" || type == "probed")
            probes << type + " " + line.value("path").toString();
        else if (!raw.isEmpty())
            out += raw + "\n";
    }
    QStringList expectedProbes;
    for (const FolderCase& f : folders) {
        // Files load in name order, and each is finished before the next is named: a.pbx and b.pbx
        // would give probing a, probed a, probing b, probed b.
        for (const QString& file : QDir(f.path).entryList(QDir::Files, QDir::Name))
            expectedProbes << "probing " + f.path + "/" + file << "probed " + f.path + "/" + file;
    }
    QCOMPARE(probes, expectedProbes);

    // The pid is pinned, while the number after it may be anything. The leading anchor makes this
    // the first line once the probe lines are taken out, and the folder is escaped because a path
    // may hold characters special to a pattern.
    const QRegularExpression scanFile("^\\{\"path\":\"(" + QRegularExpression::escape(box.runtime())
                                      + "/ToneBench/VstScan/vstscan_" + QString::number(pid)
                                      + "_\\d+\\.jsonl)\",\"type\":\"scanFile\"\\}\n");
    const QRegularExpressionMatch m = scanFile.match(QString::fromUtf8(out));
    QVERIFY2(m.hasMatch(), out.constData());
    const QString resultPath = m.captured(1);
    const QByteArray data = readFile(resultPath);

    QByteArray expectedData;
    // The number in the file name cannot be foretold, so the line just matched is taken over as it
    // came; the rest is built from the expected items.
    QByteArray expectedOut = m.captured(0).toUtf8();
    for (const FolderCase& f : folders) {
        // A poll's new plug-ins go out as one batch, and each poll that wrote
        // something tells the reader how far the file now is.
        const QByteArray batchHead = "{\"directory\":\"" + f.path.toUtf8() + "\",\"items\":[";
        // How the plug-ins fall into polls depends on timing, so the expected text is built
        // alongside the data the worker wrote. The second callback reads expectedData by
        // reference, and its offset counts from the start of the file: polls of 300 and then 120
        // bytes would give syncs at 300 and 420.
        expectFolderPolls(
            data, expectedData, f.path, f.items,
            [&](const QList<QByteArray>& items) { return batchHead + items.join(',') + "],\"type\":\"plugins\"}\n"; },
            [&] { expectedOut += Expect::sync(expectedData.size()); });
    }
    expectedOut += "{\"type\":\"finished\"}\n";
    QCOMPARE(QString::fromUtf8(data), QString::fromUtf8(expectedData));
    QCOMPARE(QString::fromUtf8(out), QString::fromUtf8(expectedOut));

    // The result file stays for its reader, in this user's own folder.
    struct stat st {};
    // The path asked for is the folder that holds the result file, not the file itself.
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(resultPath).path()).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner, none
    // for anyone else.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(scanListNames(box.scanListPath()), (QStringList {"Gain", kNonAsciiName, "Multi A", "Multi B"}));
}

void TestPlugsiftLines::standaloneModeLinesByteForByte()
{
    Sandbox box;
    const QList<FolderCase> folders = standardFolders(box);
    QStringList args;
    for (const FolderCase& f : folders)
        args << "--dir" << f.path;
    Worker w(box, args);
    QVERIFY(w.started());
    w.closeInput();
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    QCOMPARE(w.err(), QByteArray());

    const QByteArray out = w.out();
    QByteArray expected;
    for (const FolderCase& f : folders) {
        // This mode writes one line per plug-in where stdin mode puts a poll's items into one
        // batch.
        const auto lines = [&](const QList<QByteArray>& items) {
            QByteArray text;
            for (const QByteArray& item : items) {
                // The item's keys with "directory" and "type" in their sorted places.
                QByteArray line = item;
                // JSON objects are written with sorted keys, so "directory" goes right before
                // "fileName" and "type" right before "vendor". The second position is looked up
                // after the first insertion, which has already shifted the text.
                line.insert(line.indexOf("\"fileName\""), "\"directory\":\"" + f.path.toUtf8() + "\",");
                line.insert(line.indexOf("\"vendor\""), "\"type\":\"plugin\",");
                text += line + "\n";
            }
            return text;
        };
        // Standard output is itself the data here, and the empty callback stands for the sync
        // lines this mode does not write.
        expectFolderPolls(out, expected, f.path, f.items, lines, [] {});
    }
    expected += "{\"type\":\"finished\"}\n";
    QCOMPARE(QString::fromUtf8(out), QString::fromUtf8(expected));
    QCOMPARE(scanListNames(box.scanListPath()), (QStringList {"Gain", kNonAsciiName, "Multi A", "Multi B"}));
    QVERIFY(QDir(box.runtime()).isEmpty()); // no result file in this mode
}

void TestPlugsiftLines::commandLineAndInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<bool>("usageInLog");
    const QByteArray finished = "{\"type\":\"finished\"}\n";
    QTest::newRow("no arguments, end alone") << QStringList {} << QByteArray("END_INPUT\n") << finished << false;
    QTest::newRow("stdin, blank lines, end") << QStringList {"--stdin"} << QByteArray("\n  \n END_INPUT \n") << finished << false;
    // An input that closes before any line gives no "finished" line, yet the worker still ends
    // cleanly.
    QTest::newRow("closed without anything") << QStringList {"--stdin"} << QByteArray() << QByteArray() << false;
    // No line for "/x" may appear: in stdin mode the folders come from the input alone.
    QTest::newRow("stdin wins over dir") << QStringList {"--stdin", "--dir", "/x"} << QByteArray("END_INPUT\n") << finished << false;
    QTest::newRow("parent pid without value") << QStringList {"--stdin", "--parent-pid"} << QByteArray("END_INPUT\n") << finished << false;
    QTest::newRow("help") << QStringList {"--help", "--stdin"} << QByteArray("/x\nEND_INPUT\n") << QByteArray() << true;
    // The worker writes no lines for the folder "-h" and logs no usage either.
    QTest::newRow("-h as a dir value") << QStringList {"--dir", "-h"} << QByteArray() << QByteArray() << false;
}

void TestPlugsiftLines::commandLineAndInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(bool, usageInLog);
    Sandbox box;
    Worker w(box, args);
    QVERIFY(w.started());
    w.write(input);
    w.closeInput();
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());
    QCOMPARE(w.out(), out);
    QCOMPARE(w.err(), QByteArray());
    // Usage goes to the log alone, as standard error was just checked to be empty.
    QCOMPARE(readFile(box.logPath()).contains("Usage:\n  Plugsift --stdin [--parent-pid <pid>]"), usageInLog);
}

void TestPlugsiftLines::foldersThatCannotBeScanned_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a file, not a folder") << "file";
    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("empty") << "empty";
}

void TestPlugsiftLines::foldersThatCannotBeScanned()
{
    QFETCH(QString, kind);
    if (kind == "unreadable" && ::geteuid() == 0)
        QSKIP("root reads every folder");
    Sandbox box;
    // For "missing" this path is used as it is, with nothing created there.
    QString folder = box.fx("target");
    if (kind == "file")
        folder = box.folder("holder", {{PBX_GAIN, "gain.pbx"}}) + "/gain.pbx";
    if (kind == "unreadable") {
        // The plug-in has to be in place before the permissions go, as nothing could be copied in
        // afterwards.
        box.folder("target", {{PBX_GAIN, "gain.pbx"}});
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0) == 0);
    }
    if (kind == "empty")
        QVERIFY(QDir().mkpath(folder));
    const QString after = box.folder("after", {{PBX_GAIN, "gain.pbx"}});

    Worker w(box, {"--dir", folder, "--dir", after});
    QVERIFY(w.started());
    w.closeInput();
    QVERIFY(w.finish());
    // The permissions come back before the remaining checks, since a folder with mode 0 cannot be
    // listed or emptied by its owner.
    if (kind == "unreadable")
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    QVERIFY(w.endedCleanly());

    // The folder is done without plug-ins, and the next one is scanned.
    QStringList plugins;
    QStringList done;
    for (const QJsonObject& line : jsonLines(w.out())) {
        if (line.value("type") == QLatin1String("plugin"))
            plugins << line.value("directory").toString() + ":" + line.value("name").toString();
        if (line.value("type") == QLatin1String("directoryDone"))
            done << line.value("directory").toString();
    }
    // The folder that could not be scanned is still reported done, and in its own place before the
    // next one.
    QCOMPARE(done, (QStringList {folder, after}));
    // In the "file" case the path leads to a working plug-in, which must not be loaded when given
    // as a folder.
    QCOMPARE(plugins, QStringList {after + ":Gain"});
    QCOMPARE(typesOf(w.out()).last(), QStringLiteral("finished"));
}

void TestPlugsiftLines::logLinesAndCut()
{
    Sandbox box;
    // The worker has not run yet, so the log's folder is made by hand.
    QVERIFY(QDir().mkpath(QFileInfo(box.logPath()).path()));
    {
        QFile big(box.logPath());
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte more than 20 MiB (20 * 1024 * 1024 = 20971520). Resizing fills the file without
        // writing the content, and the block closes it before the worker starts.
        QVERIFY(big.resize(20971520 + 1));
    }
    const QString a = box.folder("A", {{PBX_GAIN, "gain.pbx"}});
    Worker w(box, {"--stdin"});
    QVERIFY(w.started());
    w.write(a.toUtf8() + "\nEND_INPUT\n");
    w.closeInput();
    QVERIFY(w.finish());
    QVERIFY(w.endedCleanly());

    const QByteArray log = readFile(box.logPath());
    // Had the worker only appended, the log would still be over 20 MiB, so a size below 1 MiB
    // proves that the old content was cut.
    QVERIFY(log.size() < 1024 * 1024);
    QVERIFY(log.endsWith("\r\n"));
    const QRegularExpression line("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\t\\[Plugsift\\] ");
    int scanLines = 0;
    for (const QByteArray& raw : log.split('\n')) {
        // The log ends in a line break, so the last piece of the split is empty.
        if (raw.isEmpty())
            continue;
        const QString text = QString::fromUtf8(raw);
        // Splitting at "\n" leaves the "\r" on each piece; a line ended by a bare "\n" fails here.
        QVERIFY2(text.endsWith('\r'), qPrintable(text));
        // Only lines carrying the tag are held to the pattern, which wants the time, a tab and
        // then the tag, from the start of the line.
        if (text.contains("[Plugsift]"))
            QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
        // The closing "\r" pins the end of the path, so a folder such as "A2" beside "A" would not
        // be counted.
        if (text.contains("\t[Plugsift] scanVstDirectory " + a + "\r"))
            ++scanLines;
    }
    QCOMPARE(scanLines, 1);
}

TB_TEST_GUILESS_MAIN(TestPlugsiftLines)
#include "tst_plugsift_lines.moc"
