// The merged scan list: merge rules, an export whose size changes between
// the two calls, and several workers saving at once.
#include "TestMain.h"

#include "ScanListFile.h"
#include "ScriptedScanLibrary.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

namespace {

// An export whose every call the test answers.
class ExportLibrary : public ScriptedScanLibrary
{
public:
    std::function<int(char*, int)> answer;
    int exportScanList(char* buffer, int capacity) override { return answer(buffer, capacity); }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString& path)
{
    QStringList out;
    const QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
    for (const QJsonValue& v : root.value("plugins").toArray()) {
        const QJsonObject o = v.toObject();
        QString name = o.value("name").toString();
        if (name.isEmpty())
            name = o.value("descriptiveName").toString();
        out << name + (o.contains("tag") ? "#" + o.value("tag").toString() : QString());
    }
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Makes a file look an hour old: older than any stale time a lock ever had.
void backdate(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

const QByteArray kOld = R"({"version":1,"plugins":[{"name":"A","filePath":"/p/a"},{"name":"B","filePath":"/p/b","tag":"old"}]})";

} // namespace

class TestPlugsiftScanList : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void exportSizeChanges_data();
    void exportSizeChanges();
    void fourWorkersSaveAtOnce();
    void fourWorkersSaveALargeListAtOnce();
    void aSaveWaitsForALiveHolderOnly_data();
    void aSaveWaitsForALiveHolderOnly();
    void defaultPathInConfigFolder();

private:
    // Runs four scanlist_saver processes on one file; their standard error.
    static QByteArray runFourSavers(const QString& path, int saves);
};

QByteArray TestPlugsiftScanList::runFourSavers(const QString& path, int saves)
{
    const QString saver = QCoreApplication::applicationDirPath() + "/scanlist_saver";
    [&] { QVERIFY(QFile::exists(saver)); }();
    QList<QProcess*> savers;
    for (int id = 0; id < 4; ++id) {
        auto* p = new QProcess;
        p->start(saver, {path, QString::number(id), QString::number(saves)});
        savers << p;
    }
    QByteArray err;
    for (QProcess* p : savers) {
        // No limit but the test's own: a saver waits as long as the lock is held.
        p->waitForFinished(-1);
        err += p->readAllStandardError();
        [&] {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }();
        delete p;
    }
    return err;
}

void TestPlugsiftScanList::merge_data()
{
    QTest::addColumn<QByteArray>("old");      // empty: no file before
    QTest::addColumn<QByteArray>("exported"); // empty: nothing to export
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("fileAfter");

    QTest::newRow("empty export, no file") << QByteArray() << QByteArray(R"({"plugins":[]})") << QStringList {} << false;
    QTest::newRow("nothing exported keeps the file") << kOld << QByteArray() << QStringList {"A", "B#old"} << true;
    QTest::newRow("same plug-in twice, first wins")
        << QByteArray()
        << QByteArray(R"({"plugins":[{"name":"Gain","filePath":"/p/g","tag":"1"},{"name":" Gain ","filePath":" /p/g ","tag":"2"}]})")
        << QStringList {"Gain#1"} << true;
    QTest::newRow("descriptive name and identifier")
        << QByteArray() << QByteArray(R"({"plugins":[{"descriptiveName":"Verb","fileOrIdentifier":"/p/v"}]})")
        << QStringList {"Verb"} << true;
    // A plug-in without a name is still one the scan found: kept under its path.
    QTest::newRow("no path left out, no name kept")
        << QByteArray()
        << QByteArray(R"({"plugins":[{"name":"NoPath"},{"filePath":"/p/x"},{"name":" ","filePath":"/p/y"},3,"s",{"name":"Ok","filePath":"/p/ok"}]})")
        << QStringList {"", " ", "Ok"} << true;
    QTest::newRow("a nameless plug-in beside a named one")
        << QByteArray() << QByteArray(R"({"plugins":[{"name":"","filePath":"/p/x"},{"name":"X","filePath":"/p/x"}]})")
        << QStringList {"", "X"} << true;
    QTest::newRow("a | does not join two plug-ins")
        << QByteArray() << QByteArray(R"({"plugins":[{"name":"b|c","filePath":"/p/a"},{"name":"c","filePath":"/p/a|b"}]})")
        << QStringList {"b|c", "c"} << true;
    // Entries saved before names kept their backslashes apart: a stray byte
    // read then as it reads now and stays one plug-in; the same text typed out
    // was taken for it and had no entry, and now gets its own.
    QTest::newRow("entries of the earlier form")
        << QByteArray(R"({"version":1,"plugins":[{"name":"Twin\\xFF","filePath":"/p/t","tag":"old"}]})")
        << QByteArray(R"({"plugins":[{"name":"Twin\\xFF","filePath":"/p/t"},{"name":"Twin\\\\xFF","filePath":"/p/t"}]})")
        << QStringList {"Twin\\xFF#old", "Twin\\\\xFF"} << true;
    QTest::newRow("only unkeyed entries, no file")
        << QByteArray() << QByteArray(R"({"plugins":[{"name":"NoPath"}]})") << QStringList {} << false;
    QTest::newRow("old first, then new in export order")
        << kOld << QByteArray(R"({"plugins":[{"name":"C","filePath":"/p/c"},{"name":"B","filePath":"/p/b","tag":"new"}]})")
        << QStringList {"A", "B#old", "C"} << true;
    QTest::newRow("unparsable old file is replaced")
        << QByteArray("garbage") << QByteArray(R"({"plugins":[{"name":"A","filePath":"/p/a"}]})")
        << QStringList {"A"} << true;
}

void TestPlugsiftScanList::merge()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, exported);
    QFETCH(QStringList, expected);
    QFETCH(bool, fileAfter);
    QTemporaryDir dir;
    const QString path = dir.path() + "/cfg/VstScanList.json";
    if (!old.isEmpty())
        writeFile(path, old);

    ScriptedScanLibrary library;
    library.exportText = exported;
    ScanListFile(library, path).save();

    QCOMPARE(QFile::exists(path), fileAfter);
    if (!fileAfter)
        return;
    QCOMPARE(entries(path), expected);
    if (exported.isEmpty())
        return;
    const QJsonObject root = QJsonDocument::fromJson(readAll(path)).object();
    QCOMPARE(root.value("version").toInt(), 1);
    QCOMPARE(root.keys(), (QStringList {"plugins", "version"}));
    QVERIFY(readAll(path).contains("\n    \"plugins\"")); // indented
    QVERIFY(!QFile::exists(path + ".lock"));
}

void TestPlugsiftScanList::exportSizeChanges_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("expected");
    // The list grew once between the size query and the copy; the second round is whole.
    QTest::newRow("fills the buffer without a NUL, once") << "no-nul-once" << QStringList {"A", "B#old", "Gain", "Delay"};
    QTest::newRow("cuts and reports the larger size, once") << "cut-once" << QStringList {"A", "B#old", "Gain", "Delay"};
    // Never settles: the file keeps its entries.
    QTest::newRow("keeps growing") << "no-nul-always" << QStringList {"A", "B#old"};
    QTest::newRow("refuses the copy") << "refuse" << QStringList {"A", "B#old"};
    // A complete export that is not an object is written as it is.
    QTest::newRow("complete text, not json") << "raw" << QStringList {};
}

void TestPlugsiftScanList::exportSizeChanges()
{
    QFETCH(QString, library);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.path() + "/VstScanList.json";
    writeFile(path, kOld);

    const QByteArray small = R"({"plugins":[{"name":"Gain","filePath":"/p/g"}]})";
    const QByteArray grown = R"({"plugins":[{"name":"Gain","filePath":"/p/g"},{"name":"Delay","filePath":"/p/d"}]})";
    ExportLibrary lib;
    int copies = 0;
    lib.answer = [&](char* buffer, int capacity) -> int {
        const bool first = copies == 0;
        if (!buffer)
            return library == "raw" ? 9 : int((first ? small : grown).size()) + 1;
        ++copies;
        if (library == "raw") {
            std::memcpy(buffer, "not json", 9);
            return capacity;
        }
        if (library == "refuse")
            return 0;
        if (!first && library != "no-nul-always") {
            std::memcpy(buffer, grown.constData(), size_t(grown.size()) + 1);
            return capacity;
        }
        // The list grew since the size query and a careless library copies
        // what fits: no NUL anywhere, or ("cut") one at the end and the larger size.
        std::memset(buffer, ' ', size_t(capacity));
        std::memcpy(buffer, grown.constData(), size_t(qMin(capacity, int(grown.size()))));
        if (library == "cut-once") {
            buffer[capacity - 1] = '\0';
            return int(grown.size()) + 1;
        }
        return capacity;
    };
    if (library == "no-nul-always")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Plugsift\\] exportScanListJson size kept changing"));
    if (library == "refuse")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Plugsift\\] exportScanListJson write failed, needed="));
    if (library == "raw")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Plugsift\\] Failed to parse exported scan JSON: .*, writing raw export$"));
    ScanListFile(lib, path).save();

    if (library == "raw") {
        QCOMPARE(readAll(path), QByteArray("not json"));
        return;
    }
    QCOMPARE(entries(path), expected);
}

void TestPlugsiftScanList::fourWorkersSaveAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/VstScanList.json";
    const QString saver = QCoreApplication::applicationDirPath() + "/scanlist_saver";
    QVERIFY(QFile::exists(saver));
    constexpr int kSaves = 40;

    QList<QProcess*> savers;
    for (int id = 0; id < 4; ++id) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(saver, {path, QString::number(id), QString::number(kSaves)});
        savers << p;
    }
    for (QProcess* p : savers) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        delete p;
    }

    QStringList expected;
    for (int id = 0; id < 4; ++id) {
        for (int i = 0; i < kSaves; ++i)
            expected << QStringLiteral("Plug %1-%2").arg(id).arg(i);
    }
    QStringList got = entries(path);
    QCOMPARE(got.size(), expected.size());
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    QVERIFY(!QFile::exists(path + ".lock"));
    // Only the list itself: no temporary file was left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"VstScanList.json"});
}

void TestPlugsiftScanList::fourWorkersSaveALargeListAtOnce()
{
    // Each save of a list this size holds the lock long enough (seconds under
    // the sanitizers) that a saver waiting behind three others used to give
    // up, and its plug-ins never reached the file.
    QTemporaryDir dir;
    const QString path = dir.path() + "/VstScanList.json";
    constexpr int kOld = 40000;
    constexpr int kSaves = 3;
    QJsonArray old;
    for (int i = 0; i < kOld; ++i)
        old.append(QJsonObject {{"name", QStringLiteral("Old %1").arg(i)}, {"filePath", QStringLiteral("/old/p%1.pbx").arg(i)}});
    writeFile(path, QJsonDocument(QJsonObject {{"version", 1}, {"plugins", old}}).toJson());

    const QByteArray err = runFourSavers(path, kSaves);
    QVERIFY2(!err.contains("Failed to lock"), err.constData());

    QStringList got = entries(path);
    QCOMPARE(got.size(), kOld + 4 * kSaves);
    // The old entries first and in their order, then every saver's.
    QCOMPARE(got.first(), QStringLiteral("Old 0"));
    QCOMPARE(got.at(kOld - 1), QStringLiteral("Old %1").arg(kOld - 1));
    got = got.mid(kOld);
    got.sort();
    QStringList expected;
    for (int id = 0; id < 4; ++id) {
        for (int i = 0; i < kSaves; ++i)
            expected << QStringLiteral("Plug %1-%2").arg(id).arg(i);
    }
    expected.sort();
    QCOMPARE(got, expected);
    QVERIFY(!QFile::exists(path + ".lock"));
}

void TestPlugsiftScanList::aSaveWaitsForALiveHolderOnly_data()
{
    QTest::addColumn<QString>("holder");
    // Another worker's save of a large list on a slow disk holds the lock
    // longer than the lock's old stale time. Where the home folder's file
    // system does not keep QLockFile's native lock (a network share), only
    // the holder's process keeps others out: its save must not be broken into.
    QTest::newRow("live, past the old stale time") << "live";
    // Its holder died holding it: taken over at once.
    QTest::newRow("dead") << "dead";
    // A lock file naming no holder (its writer died before writing its name),
    // long untouched: taken over, so no save waits for it for ever.
    QTest::newRow("naming no holder") << "nameless";
}

void TestPlugsiftScanList::aSaveWaitsForALiveHolderOnly()
{
    QFETCH(QString, holder);
    QTemporaryDir dir;
    const QString path = dir.path() + "/VstScanList.json";
    const QString lockPath = path + ".lock";
    const QString saver = QCoreApplication::applicationDirPath() + "/scanlist_saver";
    QVERIFY(QFile::exists(saver));
    writeFile(path, kOld);

    if (holder == "live") {
        // The holder is this test: the lock file QLockFile writes for this
        // process, without the native lock it takes where it can.
        const QString scratch = dir.path() + "/scratch.lock";
        QLockFile identity(scratch);
        QVERIFY(identity.tryLock(0));
        writeFile(lockPath, readAll(scratch));
        identity.unlock();
    } else if (holder == "dead") {
        QCOMPARE(QProcess::execute(saver, {"--abandon-lock", path}), 0);
    } else {
        writeFile(lockPath, QByteArray());
    }
    QVERIFY(QFile::exists(lockPath));
    backdate(lockPath);
    // The holder's save is under way: it has read the list.
    const QByteArray heldRead = readAll(path);

    QProcess other;
    other.start(saver, {path, "9", "1", "0"}); // logs its wait for the lock at once
    QVERIFY(other.waitForStarted());
    QByteArray err;
    if (holder == "live") {
        // The other save waits, or takes the lock and ends.
        const auto waitingOrDone = [&] {
            err += other.readAllStandardError();
            return err.contains("Still waiting for the scan list lock") || other.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waitingOrDone(), 30000);
        // The holder's save ends: what it read and its own plug-in; then it lets go.
        QJsonObject root = QJsonDocument::fromJson(heldRead).object();
        QJsonArray plugins = root.value("plugins").toArray();
        plugins.append(QJsonObject {{"name", "Held"}, {"filePath", "/p/held"}});
        root.insert("plugins", plugins);
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
        QVERIFY(file.commit());
        QFile::remove(lockPath);
    }
    QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 0);

    QStringList expected {"A", "B#old"};
    if (holder == "live")
        expected << "Held";
    expected << "Plug 9-0";
    QCOMPARE(entries(path), expected);
    QVERIFY(!QFile::exists(lockPath));
    if (holder == "live")
        QVERIFY2(err.contains("held by process " + QByteArray::number(QCoreApplication::applicationPid())), err.constData());
}

void TestPlugsiftScanList::defaultPathInConfigFolder()
{
    QCOMPARE(ScanListFile::defaultPath(), QDir::homePath() + "/AppData/Roaming/KelvoToneBench2x2/VstScanList.json");
    // Its folder is made when missing.
    ScriptedScanLibrary library;
    library.exportText = R"({"plugins":[{"name":"A","filePath":"/p/a"}]})";
    ScanListFile(library).save();
    QCOMPARE(entries(ScanListFile::defaultPath()), QStringList {"A"});
}

TB_TEST_GUILESS_MAIN(TestPlugsiftScanList)
#include "tst_plugsift_scanlist.moc"
