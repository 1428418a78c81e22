// The scan session against a scripted library: the lines it writes, their
// order, batching, the sync rule, repeats, stops and the terminal line.
#include "TestMain.h"

#include "DirectoryScanSession.h"
#include "ScriptedScanLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The empty pieces left by split() are dropped, so the newline that ends the last line adds no
// object. A line that is not valid JSON still counts: it becomes an empty object, which types()
// turns into an empty string, so a comparison fails instead of hiding it.
QList<QJsonObject> parseLines(const QByteArray& bytes)
{
    QList<QJsonObject> lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        if (!raw.isEmpty())
            lines << QJsonDocument::fromJson(raw).object();
    }
    return lines;
}

QStringList types(const QList<QJsonObject>& lines)
{
    QStringList t;
    for (const QJsonObject& o : lines)
        t << o.value("type").toString();
    return t;
}

// One session with its output captured.
struct Rig
{
    explicit Rig(bool stdinMode)
    {
        // The buffer has to be open before the session can write through out. The handler keeps a
        // pointer to this Rig, so a Rig has to stay where it was built.
        buffer.open(QIODevice::WriteOnly);
        session = std::make_unique<DirectoryScanSession>(&out, stdinMode, nullptr, &library);
        session->setEndHandler([this] { ++ends; });
    }
    // Reads the file by its path anew on each call, so a test sees only what has really left the
    // session by then. With no file, as in standalone mode, the result is empty.
    QByteArray resultBytes() const
    {
        QFile f(session->resultFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QList<QJsonObject> control() const { return parseLines(stdoutBytes); }
    QList<QJsonObject> data() const { return parseLines(resultBytes()); }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // session goes before the stream and the library it was given pointers to. buffer and out each
    // build on the member above them.
    ScriptedScanLibrary library;
    QByteArray stdoutBytes;
    QBuffer buffer{&stdoutBytes};
    QTextStream out{&buffer};
    std::unique_ptr<DirectoryScanSession> session;
    int ends = 0;
};

std::vector<VstPluginInfo> numbered(int count, const QByteArray& folder)
{
    std::vector<VstPluginInfo> v;
    for (int i = 0; i < count; ++i)
        v.push_back(makeRecord("P" + QByteArray::number(i), folder + "/p" + QByteArray::number(i) + ".pbx"));
    return v;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared; a slot whose name ends
// in _data only supplies the rows for its namesake. As Q_OBJECT stands in a source file here, the
// .moc include at the end is needed to link.
class TestPlugsiftSession : public QObject
{
    Q_OBJECT

private slots:
    void stdinModeBatchesAndSyncs();
    void stdinModeLinesByteForByte();
    void progressLinesOnlyOnChange_data();
    void progressLinesOnlyOnChange();
    void invalidProgressSkipsThePoll_data();
    void invalidProgressSkipsThePoll();
    void repeatsReportedOncePerFolder();
    void recordsWithoutPathOrNameAndFullFields();
    void stopMidFolderEndsOnce();
    void stopAfterFinishedWritesNothing();
    void standaloneModeWritesPluginLines();
    void blankFoldersAreSkipped();
    void resultFileNotCreatable();
    void sessionsInOneMillisecondGetTheirOwnFiles();
    void scanListSavedAfterEachSync();
    void filesNamedAroundTheirLoad_data();
    void filesNamedAroundTheirLoad();
    void namesDifferingInBytesThatAreNotUtf8();
};

void TestPlugsiftSession::stdinModeBatchesAndSyncs()
{
    Rig rig(true);
    rig.session->start({"/fx/A", "/fx/B"});
    // Only the first folder is handed to the library at the start; the second one waits until the
    // first is done.
    QCOMPARE(rig.library.scanned, QStringList {"/fx/A"});

    // A first poll that already reads 1.0 with 70 new records.
    rig.library.progress = 1.0f;
    // 70 records split into 32 + 32 + 6, so full batches and a short last one are both checked,
    // with P69 as the very last item.
    rig.library.records = numbered(70, "/fx/A");
    rig.session->pollScan();
    QCOMPARE(rig.library.scanned, (QStringList {"/fx/A", "/fx/B"}));

    const QList<QJsonObject> data = rig.data();
    QCOMPARE(types(data), (QStringList {"progress", "plugins", "plugins", "plugins", "directoryDone"}));
    QCOMPARE(data[1].value("items").toArray().size(), 32);
    QCOMPARE(data[2].value("items").toArray().size(), 32);
    QCOMPARE(data[3].value("items").toArray().size(), 6);
    QCOMPARE(data[3].value("items").toArray().last().toObject().value("name").toString(), QStringLiteral("P69"));
    for (const QJsonObject& line : data)
        QCOMPARE(line.value("directory").toString(), QStringLiteral("/fx/A"));

    // One sync for the folder, covering the whole file, which ends on a line end.
    QList<QJsonObject> control = rig.control();
    QCOMPARE(types(control), (QStringList {"scanFile", "sync"}));
    const QByteArray file = rig.resultBytes();
    // The offset is the size of the file in bytes after the folder's last line, so a reader that
    // goes up to it gets whole lines only.
    QCOMPARE(control[1].value("offset").toInteger(), qint64(file.size()));
    QVERIFY(file.endsWith('\n'));

    // B: a poll with nothing new writes its progress line and its own sync.
    rig.session->pollScan();
    control = rig.control();
    QCOMPARE(types(control), (QStringList {"scanFile", "sync", "sync"}));
    QVERIFY(control[2].value("offset").toInteger() > control[1].value("offset").toInteger());
    // The 1.0 has to be set anew: the poll above left B open, so the value that finished A did not
    // count for B.
    rig.library.progress = 1.0f;
    rig.session->pollScan();
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync", "sync", "sync", "finished"}));
    QCOMPARE(types(rig.data()).mid(5), (QStringList {"progress", "progress", "directoryDone"}));
    QCOMPARE(rig.ends, 1);
}

void TestPlugsiftSession::stdinModeLinesByteForByte()
{
    Rig rig(true);
    rig.session->start({"/fx/A"});
    rig.library.progress = 1.0f;
    rig.library.records = {makeRecord("Gain", "/fx/A/gain.pbx", "x86_64", "ToneBench Test")};
    rig.session->pollScan();

    // QJsonObject writes its keys in sorted order, whatever order they were set in, which keeps a
    // comparison by bytes stable. A progress of 1.0 comes out as 1.
    const QByteArray expectedData =
        "{\"directory\":\"/fx/A\",\"progress\":1,\"type\":\"progress\"}\n"
        "{\"directory\":\"/fx/A\",\"items\":[{\"arch\":\"x86_64\",\"bitsType\":2,\"fileName\":\"gain.pbx\","
        "\"filePath\":\"/fx/A/gain.pbx\",\"format\":\"PBX\",\"name\":\"Gain\",\"vendor\":\"ToneBench Test\"}],"
        "\"type\":\"plugins\"}\n"
        "{\"directory\":\"/fx/A\",\"type\":\"directoryDone\"}\n";
    QCOMPARE(rig.resultBytes(), expectedData);
    // The offset is taken from the expected data, so the two streams are checked against each
    // other. The path goes in as it is, which matches as long as it holds nothing JSON would
    // escape, such as a quote or a backslash.
    const QByteArray expectedControl = "{\"path\":\"" + rig.session->resultFilePath().toUtf8()
        + "\",\"type\":\"scanFile\"}\n"
          "{\"offset\":"
        + QByteArray::number(expectedData.size())
        + ",\"type\":\"sync\"}\n"
          "{\"type\":\"finished\"}\n";
    QCOMPARE(rig.stdoutBytes, expectedControl);
}

void TestPlugsiftSession::progressLinesOnlyOnChange_data()
{
    QTest::addColumn<QList<float>>("polls");
    QTest::addColumn<QList<double>>("written");
    // 0.5000001f is a float of its own, a little above 0.5f, yet it gives no line: five polls
    // leave three. A plain test for inequality would write four.
    QTest::newRow("steps") << QList<float> {0.0f, 0.0f, 0.5f, 0.5000001f, 1.0f} << QList<double> {0.0, 0.5, 1.0};
    // The round brackets matter: they make ten polls of 0.0, while braces would make a list of the
    // two values 10 and 0.
    QTest::newRow("held at zero") << QList<float>(10, 0.0f) << QList<double> {0.0};
    // Near zero a step of a millionth does count. The expected value is widened from the same
    // float, because double(1e-6f) is not exactly the double 1e-6.
    QTest::newRow("small rise from zero") << QList<float> {0.0f, 1e-6f} << QList<double> {0.0, double(1e-6f)};
    QTest::newRow("a third") << QList<float> {1.0f / 3.0f} << QList<double> {double(1.0f / 3.0f)};
}

void TestPlugsiftSession::progressLinesOnlyOnChange()
{
    QFETCH(QList<float>, polls);
    QFETCH(QList<double>, written);
    Rig rig(true);
    rig.session->start({"/fx/A"});
    for (float p : polls) {
        rig.library.progress = p;
        rig.session->pollScan();
    }
    QList<double> seen;
    for (const QJsonObject& line : rig.data()) {
        if (line.value("type") == QLatin1String("progress"))
            seen << line.value("progress").toDouble();
    }
    QCOMPARE(seen, written);
}

void TestPlugsiftSession::invalidProgressSkipsThePoll_data()
{
    QTest::addColumn<float>("progress");
    // NaN compares false with every number, so a check of the form p < 0 || p > 1 alone would let
    // it pass.
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("negative") << -1.0f;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
}

void TestPlugsiftSession::invalidProgressSkipsThePoll()
{
    QFETCH(float, progress);
    Rig rig(true);
    rig.session->start({"/fx/A"});
    rig.library.progress = progress;
    rig.library.records = numbered(3, "/fx/A");
    // This has to come before the poll. It also makes the test fail if the warning does not
    // appear, so the message itself is checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Plugsift\\] invalid scan progress:"));
    rig.session->pollScan();
    // Nothing of the poll may get through: three records were waiting, yet there is no progress
    // line, no plugins line and, with nothing written, no sync.
    QVERIFY(rig.data().isEmpty());
    QCOMPARE(types(rig.control()), QStringList {"scanFile"});

    // Only a later valid 1.0 finishes the folder, with the records then.
    rig.library.progress = 1.0f;
    // The skipped poll must not have marked the three records as reported, otherwise the plugins
    // line would be missing here.
    rig.session->pollScan();
    QCOMPARE(types(rig.data()), (QStringList {"progress", "plugins", "directoryDone"}));
    QCOMPARE(rig.data()[1].value("items").toArray().size(), 3);
    QCOMPARE(types(rig.control()).last(), QStringLiteral("finished"));
}

void TestPlugsiftSession::repeatsReportedOncePerFolder()
{
    Rig rig(true);
    rig.session->start({"/fx/A", "/fx/B"});
    const VstPluginInfo same = makeRecord("Comp", "/shared/comp.pbx");
    for (int poll = 0; poll < 5; ++poll) {
        // Progress runs from 0.0 to about 0.4, so none of these five polls ends the folder. Over
        // the loop Comp stands in the library's list ten times and Late twice, yet each may be
        // reported once.
        rig.library.progress = 0.1f * float(poll);
        rig.library.records = {same, makeRecord("  Comp ", " /shared/comp.pbx")}; // same key once trimmed
        if (poll == 3)
            rig.library.records.push_back(makeRecord("Late", "/shared/late.pbx"));
        if (poll == 4)
            rig.library.records.push_back(makeRecord("Late", "/shared/late.pbx"));
        rig.session->pollScan();
    }
    rig.library.progress = 1.0f;
    // Ends A and starts B, where the memory of what was already reported begins empty again.
    rig.session->pollScan();
    // The same plug-in found through the second folder is reported again there.
    rig.library.progress = 1.0f;
    rig.library.records = {same};
    rig.session->pollScan();

    QStringList reported;
    for (const QJsonObject& line : rig.data()) {
        for (const QJsonValue& item : line.value("items").toArray())
            reported << line.value("directory").toString() + ":" + item.toObject().value("name").toString();
    }
    QCOMPARE(reported, (QStringList {"/fx/A:Comp", "/fx/A:Late", "/fx/B:Comp"}));
}

void TestPlugsiftSession::recordsWithoutPathOrNameAndFullFields()
{
    Rig rig(true);
    rig.session->start({"/fx/A"});
    // Full arrays without a NUL: each text ends at its array, never in the next field.
    VstPluginInfo full = makeRecord("", "", "x64", "Vendor", "PBX");
    std::memset(full.name, 'n', sizeof full.name);
    std::memset(full.vendor, 'v', sizeof full.vendor);
    std::memset(full.fileName, 'f', sizeof full.fileName);
    std::memset(full.filePath, 'p', sizeof full.filePath);
    full.filePath[0] = '/';
    std::memset(full.arch, '6', sizeof full.arch);
    rig.library.records = {
        makeRecord("", "/fx/A/noname.pbx"),  // reported under its path alone
        makeRecord("No Path", "   "),        // never reported
        makeRecord("", "/fx/A/noname.pbx"),  // a repeat of the first
        full,                                // last in the buffer: a read past it leaves the buffer
    };
    rig.library.progress = 1.0f;
    rig.session->pollScan();

    const QList<QJsonObject> data = rig.data();
    QCOMPARE(types(data), (QStringList {"progress", "plugins", "directoryDone"}));
    const QJsonArray items = data[1].value("items").toArray();
    // Four records give two items: the one without a path and the repeat are gone. A missing name
    // is no reason to drop a record, a blank path is.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject().value("name").toString(), QString());
    QCOMPARE(items[0].toObject().value("filePath").toString(), QStringLiteral("/fx/A/noname.pbx"));
    const QJsonObject f = items[1].toObject();
    QCOMPARE(f.value("name").toString(), QString(256, 'n'));
    QCOMPARE(f.value("vendor").toString(), QString(256, 'v'));
    QCOMPARE(f.value("fileName").toString(), QString(256, 'f'));
    QCOMPARE(f.value("filePath").toString().size(), 1024);
    QCOMPARE(f.value("arch").toString(), QString(16, '6'));
    QCOMPARE(f.value("format").toString(), QStringLiteral("PBX"));
}

void TestPlugsiftSession::stopMidFolderEndsOnce()
{
    Rig rig(true);
    rig.session->start({"/fx/A", "/fx/B"});
    rig.library.progress = 0.5f;
    rig.library.records = numbered(2, "/fx/A");
    rig.session->pollScan();
    // A stop in the middle writes stopped where finished would stand, tells the library to stop
    // and runs the end handler, all inside this call. The second folder is never started.
    rig.session->requestStop();

    QCOMPARE(rig.library.stops, 1);
    QCOMPARE(rig.library.scanned, QStringList {"/fx/A"});
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync", "stopped"}));
    QCOMPARE(rig.ends, 1);
    QVERIFY(rig.session->terminalLineWritten());

    // Nothing after the terminal line: no poll, no second stop, no next folder.
    rig.library.progress = 1.0f;
    rig.session->pollScan();
    rig.session->requestStop();
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync", "stopped"}));
    QCOMPARE(rig.library.scanned, QStringList {"/fx/A"});
    QCOMPARE(rig.library.stops, 1);
    QCOMPARE(rig.ends, 1);
}

void TestPlugsiftSession::stopAfterFinishedWritesNothing()
{
    Rig rig(true);
    rig.session->start({"/fx/A"});
    rig.library.progress = 1.0f;
    rig.session->pollScan();
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync", "finished"}));
    // A "STOP" that was already queued when the last folder finished.
    rig.session->requestStop();
    // finished is a terminal line too, so the late stop must neither add stopped after it nor run
    // the end handler a second time.
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync", "finished"}));
    QCOMPARE(rig.ends, 1);
}

// Without stdin mode everything goes to the output itself: no result file, no scanFile or sync
// line, and one plugin line for each record instead of batches. Gain is still in the list at the
// second poll but is not written again.
void TestPlugsiftSession::standaloneModeWritesPluginLines()
{
    Rig rig(false);
    rig.session->start({"/fx/A"});
    rig.library.progress = 0.5f;
    rig.library.records = {makeRecord("Gain", "/fx/A/gain.pbx", "i386", "V")};
    rig.session->pollScan();
    rig.library.progress = 1.0f;
    rig.library.records.push_back(makeRecord("Delay", "/fx/A/delay.pbx", "32/64", "V"));
    rig.session->pollScan();

    QVERIFY(rig.session->resultFilePath().isEmpty());
    QCOMPARE(QString::fromUtf8(rig.stdoutBytes),
             QStringLiteral(
                 "{\"directory\":\"/fx/A\",\"progress\":0.5,\"type\":\"progress\"}\n"
                 "{\"arch\":\"i386\",\"bitsType\":0,\"directory\":\"/fx/A\",\"fileName\":\"gain.pbx\","
                 "\"filePath\":\"/fx/A/gain.pbx\",\"format\":\"PBX\",\"name\":\"Gain\",\"type\":\"plugin\",\"vendor\":\"V\"}\n"
                 "{\"directory\":\"/fx/A\",\"progress\":1,\"type\":\"progress\"}\n"
                 "{\"arch\":\"32/64\",\"bitsType\":3,\"directory\":\"/fx/A\",\"fileName\":\"delay.pbx\","
                 "\"filePath\":\"/fx/A/delay.pbx\",\"format\":\"PBX\",\"name\":\"Delay\",\"type\":\"plugin\",\"vendor\":\"V\"}\n"
                 "{\"directory\":\"/fx/A\",\"type\":\"directoryDone\"}\n"
                 "{\"type\":\"finished\"}\n"));
}

void TestPlugsiftSession::blankFoldersAreSkipped()
{
    Rig rig(true);
    // Blanks around a path are trimmed, and an entry that is then empty is dropped. Of the four
    // entries one is left, so a single poll at 1.0 finishes the session.
    rig.session->start({"  ", "", " /fx/A ", "\t"});
    QCOMPARE(rig.library.scanned, QStringList {"/fx/A"});
    rig.library.progress = 1.0f;
    rig.session->pollScan();
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync", "finished"}));

    Rig blank(true);
    // With no folder left the session ends inside start(), without a poll. The result file is
    // still named, but as nothing was written to it there is no sync.
    blank.session->start({" ", ""});
    QVERIFY(blank.library.scanned.isEmpty());
    QCOMPARE(types(blank.control()), (QStringList {"scanFile", "finished"}));
    QCOMPARE(blank.ends, 1);
}

void TestPlugsiftSession::resultFileNotCreatable()
{
    // No private runtime folder, and a temporary folder that is a plain file.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString blocker = QDir::homePath() + "/not-a-folder";
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(blocker));

    Rig rig(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Plugsift\\] No private folder for the scan result file:"));
    QTest::ignoreMessage(QtCriticalMsg, "[Plugsift] Failed to open scan result file");
    rig.session->start({"/fx/A"});
    // Put back before the first check on the session: a failing QCOMPARE returns from the test at
    // once and would leave the blocked folder in place for the tests after it.
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", tmp);

    // No scanFile line comes first, as there is no file to name. The session ends within start(),
    // before the library is asked to scan.
    QCOMPARE(rig.stdoutBytes, QByteArray("{\"type\":\"stopped\"}\n"));
    QVERIFY(rig.library.scanned.isEmpty());
    QCOMPARE(rig.ends, 1);
}

void TestPlugsiftSession::sessionsInOneMillisecondGetTheirOwnFiles()
{
    // Started back to back, the sessions share a time stamp more often than
    // not; each must still write a file of its own.
    std::vector<std::unique_ptr<Rig>> rigs;
    QSet<QString> paths;
    for (int i = 0; i < 5; ++i) {
        // All five sessions stay alive until the end, so none can take over the name of one that
        // is already gone. The set drops equal paths, so five entries mean five different names.
        rigs.push_back(std::make_unique<Rig>(true));
        rigs.back()->session->start({"/fx/A"});
        QCOMPARE(types(rigs.back()->control()), QStringList {"scanFile"});
        paths.insert(rigs.back()->session->resultFilePath());
    }
    QCOMPARE(paths.size(), 5);
}

void TestPlugsiftSession::scanListSavedAfterEachSync()
{
    Rig rig(true);
    rig.library.exportText = R"({"plugins":[{"name":"Gain","filePath":"/fx/A/gain.pbx"}]})";
    rig.session->start({"/fx/A"});
    rig.library.progress = 0.5f;
    rig.session->pollScan();
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync"}));
    QFile list(QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/VstScanList.json");
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QJsonArray plugins = QJsonDocument::fromJson(list.readAll()).object().value("plugins").toArray();
    QCOMPARE(plugins.size(), 1);
    QCOMPARE(plugins[0].toObject().value("name").toString(), QStringLiteral("Gain"));
    // The next poll finds progress still at 0.5 and no records, so it must leave this count as it
    // is.
    const int calls = rig.library.exportCalls;
    QVERIFY(calls >= 2); // size query and copy

    // A poll that wrote nothing syncs nothing and saves nothing.
    rig.session->pollScan();
    QCOMPARE(types(rig.control()), (QStringList {"scanFile", "sync"}));
    QCOMPARE(rig.library.exportCalls, calls);
}

void TestPlugsiftSession::filesNamedAroundTheirLoad_data()
{
    QTest::addColumn<bool>("stdinMode");
    QTest::newRow("stdin mode") << true;
    QTest::newRow("standalone mode") << false;
}

void TestPlugsiftSession::filesNamedAroundTheirLoad()
{
    QFETCH(bool, stdinMode);
    Rig rig(stdinMode);
    // Set before start(), so the list is in place before the first file is asked about. The second
    // entry holds a literal backslash followed by xFF, the text form the session uses for a byte
    // that is not UTF-8; the load below passes the raw byte.
    rig.session->setSkippedFiles({"/fx/A/crash.pbx", "/fx/A/bad\\xFF.pbx"});
    rig.session->start({"/fx/A"});

    // The library asks before each file's code runs; the skipped ones, also
    // one named by a path that is not UTF-8, are never loaded.
    QVERIFY(rig.library.load("/fx/A/gain.pbx"));
    QVERIFY(!rig.library.load("/fx/A/crash.pbx"));
    QVERIFY(!rig.library.load("/fx/A/bad\xFF.pbx"));
    // One byte away from the skipped name. If both bytes turned into the same replacement
    // character, this file would be refused as well.
    QVERIFY(rig.library.load("/fx/A/bad\xFE.pbx"));

    QStringList probes;
    for (const QJsonObject& line : rig.control()) {
        const QString type = line.value("type").toString();
        if (type == "probing" || type == "probed")
            probes << type + " " + line.value("path").toString();
    }
    // Only the pool reads them: standalone output stays as it was.
    const QStringList expected = stdinMode ? QStringList {"probing /fx/A/gain.pbx", "probed /fx/A/gain.pbx",
                                                          "probing /fx/A/bad\\xFE.pbx", "probed /fx/A/bad\\xFE.pbx"}
                                           : QStringList {};
    QCOMPARE(probes, expected);

    // After the terminal line nothing more is loaded or written.
    rig.session->requestStop();
    const QByteArray ended = rig.stdoutBytes;
    QVERIFY(!rig.library.load("/fx/A/late.pbx"));
    QCOMPARE(rig.stdoutBytes, ended);

    // A destroyed session leaves no hook behind.
    rig.session.reset();
    // The library lives longer than the session, so a hook that stayed would call into a destroyed
    // object.
    QVERIFY(!rig.library.fileHook);
}

void TestPlugsiftSession::namesDifferingInBytesThatAreNotUtf8()
{
    Rig rig(true);
    rig.session->start({"/fx/A"});
    rig.library.progress = 1.0f;
    // All three share a path, so only the name tells them apart. Decoded as plain UTF-8, the
    // single bytes FF and FE would both become U+FFFD, the same as the valid sequence EF BF BD,
    // and two of the three would be lost as repeats.
    rig.library.records = {makeRecord("Twin\xFF", "/fx/A/twins.pbx"), makeRecord("Twin\xFE", "/fx/A/twins.pbx"),
                           makeRecord("Twin\xEF\xBF\xBD", "/fx/A/twins.pbx")};
    rig.session->pollScan();
    QStringList names;
    for (const QJsonObject& line : rig.data()) {
        for (const QJsonValue& item : line.value("items").toArray())
            names << item.toObject().value("name").toString();
    }
    // Three plug-ins; the one whose name really holds U+FFFD is a third.
    QCOMPARE(names, (QStringList {"Twin\\xFF", "Twin\\xFE", QStringLiteral("Twin\uFFFD")}));
}

TB_TEST_GUILESS_MAIN(TestPlugsiftSession)
#include "tst_plugsift_session.moc"
