// The scanning half of libPlugbay: folder trees, progress, records, export.
#include "TestMain.h"
#include "outside/plugbay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Missing parent folders are made first because QFile::copy does not create them. The result is
// false when the copy fails, which includes a target that already exists, so a test needs a fresh
// target name for each copy.
bool copyTo(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
}

// Polls as the scan worker does; records every progress value seen.
QList<float> waitForScan(int timeoutMs = 10000)
{
    // The value is appended before the exit test, so the list has at least one entry and callers
    // may use last(). A timeout gives no separate signal: it shows as a last value below 1, which
    // is why callers compare last() with 1.
    QList<float> seen;
    QElapsedTimer t;
    t.start();
    for (;;) {
        const float p = getScanProgress();
        seen.append(p);
        if (p >= 1.0f || t.elapsed() > timeoutMs)
            return seen;
        // qWait keeps the event loop running between polls, which a plain sleep would not do.
        QTest::qWait(20);
    }
}

// Sizes the vector from the count, fetches, then shrinks it to the number really written. Negative
// results from either call are clamped to 0, since a negative int cast to size_t would ask for a
// huge vector.
std::vector<VstPluginInfo> records()
{
    std::vector<VstPluginInfo> v(size_t(qMax(getScannedPluginCount(), 0)));
    const int n = getScannedPlugins(v.data(), int(v.size()));
    v.resize(size_t(qMax(n, 0)));
    return v;
}

// Looks for the terminator within the field's own size, so a field filled to its last byte is
// reported as false and not read past its end.
bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

// Asks for the size with a null buffer, then fills a buffer of exactly that size. The size counts
// the terminator, so 1 or less means there is no text. A second result below the size means the
// export did not fit, and the caller gets an empty string for that too.
QString exportText()
{
    const int size = exportScanListJson(nullptr, 0);
    if (size <= 1)
        return {};
    QByteArray buf(size, 'x');
    if (exportScanListJson(buf.data(), size) < size)
        return {};
    return QString::fromUtf8(buf.constData());
}

} // namespace

// The slots share the library's one set of scan results, so each test starts its own scan and
// waits for it before reading records. A new scan replaces the earlier records: the empty-folder
// rows expect 0 even though tests before them found plug-ins.
class TestPlugbayScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { initGUI(); }
    void cleanupTestCase()
    {
        // The scan is stopped before the GUI side is torn down, so no scan is left running across
        // unInitGUI.
        stopScan();
        unInitGUI();
    }

    void folderTree()
    {
        // Nine entries go into the tree and four of them give records: gain, delay, multi with two
        // plug-ins, and noparams two folders down. That makes the five names expected below; the
        // others must drop out without ending the scan.
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(copyTo(PBX_GAIN, root + "/pbx_gain.pbx"));
        QVERIFY(copyTo(PBX_DELAY, root + "/pbx_delay.pbx"));
        QVERIFY(copyTo(PBX_MULTI, root + "/pbx_multi.pbx"));
        QVERIFY(copyTo(PBX_NOPARAMS, root + "/sub/deeper/pbx_noparams.pbx"));
        QVERIFY(copyTo(PBX_BADABI, root + "/sub/pbx_badabi.pbx"));
        QVERIFY(copyTo(PBX_NOT_A_PLUGIN, root + "/not_a_plugin.pbx"));
        QVERIFY(copyTo(PBX_OFFSET, root + "/offset.so"));   // right format, wrong name
        QVERIFY(copyTo(PBX_NOT_A_PLUGIN, root + "/readme.txt"));
        QVERIFY(QFile::link(root + "/pbx_gain.pbx", root + "/sub/link.pbx")); // links are not followed

        scanVstDirectory(root.toUtf8().constData());
        const QList<float> seen = waitForScan();
        QVERIFY(seen.last() >= 1.0f);
        // Progress may stand still between polls but must not fall, or a progress bar would jump
        // back.
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY(seen[i] >= seen[i - 1]);

        const std::vector<VstPluginInfo> found = records();
        QStringList names;
        for (const VstPluginInfo& r : found) {
            // The terminators are checked before the fields are read as C strings, because
            // fromUtf8 on a bare pointer reads until it meets a zero byte.
            QVERIFY(terminated(r.name, sizeof r.name) && terminated(r.filePath, sizeof r.filePath));
            names << QString::fromUtf8(r.name);
            QCOMPARE(QString::fromUtf8(r.format), QStringLiteral("PBX"));
            QCOMPARE(QString::fromUtf8(r.arch), QStringLiteral("x64"));
            QCOMPARE(QString::fromUtf8(r.vendor), QStringLiteral("ToneBench Test"));
            const QString path = QString::fromUtf8(r.filePath);
            QVERIFY(QFileInfo(path).isAbsolute() && QFileInfo::exists(path));
            QCOMPARE(QString::fromUtf8(r.fileName), QFileInfo(path).fileName());
        }
        // Sorting the names keeps this comparison free of the order in which the folders were
        // walked. The records themselves stay in scan order.
        names.sort();
        QCOMPARE(names, (QStringList {"Delay", "Gain", "Multi A", "Multi B", "Silence"}));

        // A record's key loads through the hosting half.
        const int64_t h = loadPluginByName(found[0].filePath, found[0].name);
        QVERIFY(h > 0);
        unloadPlugin(h);

        // A smaller buffer gets what fits.
        std::vector<VstPluginInfo> two(2);
        // Five records are waiting, so a result of 2 shows that the call reports what it wrote and
        // not the total. A null buffer with room for 0 writes nothing and gives 0.
        QCOMPARE(getScannedPlugins(two.data(), 2), 2);
        QCOMPARE(getScannedPlugins(nullptr, 0), 0);

        // The export holds every record, and scanning again changes nothing.
        const QString first = exportText();
        const QJsonArray plugins = QJsonDocument::fromJson(first.toUtf8()).object().value("plugins").toArray();
        QCOMPARE(plugins.size(), 5);
        for (const QJsonValue& v : plugins)
            QVERIFY(!v.toObject().value("name").toString().isEmpty()
                    && QFileInfo::exists(v.toObject().value("filePath").toString()));
        // A second scan of the same folder must leave 5 records, not 10. The exported text is
        // compared whole, so the order of the records has to be repeatable as well.
        scanVstDirectory(root.toUtf8().constData());
        QVERIFY(waitForScan().last() >= 1.0f);
        QCOMPARE(int(records().size()), 5);
        QCOMPARE(exportText(), first);
    }

    // Checks what a failed export does to the caller's buffer. The 0xAB filler marks bytes that
    // the call has not touched, and the 8 bytes past the size catch a write beyond the end.
    void exportTooSmall()
    {
        QTemporaryDir dir;
        QVERIFY(copyTo(PBX_GAIN, dir.path() + "/pbx_gain.pbx"));
        scanVstDirectory(dir.path().toUtf8().constData());
        QVERIFY(waitForScan().last() >= 1.0f);
        const int size = exportScanListJson(nullptr, 0);
        QVERIFY(size > 1);
        QByteArray buf(size + 8, char(0xAB));
        // One byte short is the closest failing case. The call must return less than the size,
        // leave an empty string at the front and keep out of the bytes from index size - 1 on,
        // which lie outside the length it was given.
        QVERIFY(exportScanListJson(buf.data(), size - 1) < size);
        QCOMPARE(buf.at(0), '\0');
        for (int i = size - 1; i < buf.size(); ++i)
            QCOMPARE(buf.at(i), char(0xAB));
        // The failed attempt must not alter the answer to a size query, so a caller can ask again
        // and retry.
        QVERIFY(exportScanListJson(nullptr, 0) == size);
        QVERIFY(exportScanListJson(buf.data(), size) >= size);
        // Building the array from the bare pointer stops at the terminator, so the 0xAB filler
        // behind the text does not reach the JSON parser.
        QVERIFY(QJsonDocument::fromJson(QByteArray(buf.constData())).object().contains("plugins"));
        // A larger buffer than asked for is a success too.
        QVERIFY(exportScanListJson(nullptr, 0) == size);
        // The result is compared with the length passed in, not with the text's size. Callers can
        // therefore use one test, result below length, to detect failure.
        QVERIFY(exportScanListJson(buf.data(), size + 8) >= size + 8);
    }

    void emptyMissingAndUnreadableFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << "empty";
        QTest::newRow("missing") << "missing";
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("empty path") << "none";
    }
    void emptyMissingAndUnreadableFolders()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The folder is created for two of the kinds. In the "missing" row the path stays a name
        // with nothing behind it.
        QString path = dir.path() + "/folder";
        if (kind == "empty" || kind == "unreadable")
            QVERIFY(QDir().mkpath(path));
        // The plug-in is copied in before the permissions are removed, since the copy itself needs
        // access to the folder. Without a plug-in inside, a count of 0 would prove nothing about
        // unreadable folders.
        if (kind == "unreadable") {
            QVERIFY(copyTo(PBX_GAIN, path + "/pbx_gain.pbx"));
            QFile::setPermissions(path, QFileDevice::Permissions());
        }
        if (kind == "none")
            path.clear();
        scanVstDirectory(path.toUtf8().constData());
        QVERIFY(waitForScan(3000).last() >= 1.0f);
        // Root may read a folder whatever its permission bits say, so under root the plug-in can
        // be found and the count is not checked. The scan must still finish.
        if (kind != "unreadable" || ::geteuid() != 0)
            QCOMPARE(getScannedPluginCount(), 0);
        // Access is given back so that QTemporaryDir can delete the folder and its content. The
        // path is built afresh because the variable may have been cleared above.
        QFile::setPermissions(dir.path() + "/folder", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void longPathIsCutOnACharacterBoundary()
    {
        QTemporaryDir dir;
        // Folder names of two-byte characters push the path past the field.
        QString path = dir.path();
        // U+00E9 takes two bytes in UTF-8, so each round adds 60 * 2 + 1 = 121 bytes. The loop
        // ends at 1100 bytes or more, beyond the 1023 the checks below allow, while each folder
        // name stays at 120 bytes, short enough for common file systems.
        while (path.toUtf8().size() < 1100)
            path += "/" + QString(60, QChar(0x00E9));
        QVERIFY(copyTo(PBX_GAIN, path + "/pbx_gain.pbx"));
        scanVstDirectory(dir.path().toUtf8().constData());
        QVERIFY(waitForScan().last() >= 1.0f);
        const std::vector<VstPluginInfo> found = records();
        QCOMPARE(int(found.size()), 1);
        const QByteArray cut(found[0].filePath);
        // Dropping a partial character shortens the text a little, so the length may fall just
        // under 1023. The lower bound catches a cut that throws away more than that.
        QVERIFY(cut.size() <= 1023 && cut.size() >= 1021);
        // Decoding turns a broken sequence into U+FFFD, which encodes back to different bytes, so
        // equality after the round trip proves the bytes are valid UTF-8.
        QCOMPARE(QString::fromUtf8(cut).toUtf8(), cut); // no broken sequence at the end
        // 0xC3 is the first byte of U+00E9. As the last byte it would mean that the cut fell
        // inside a character.
        QVERIFY(!cut.endsWith(char(0xC3)));
    }

    // One file offers four names that are hard to tell apart or to show as text. The raw records
    // must keep their bytes, while the exported names must be distinct and usable as keys for
    // loading.
    void hostileNamesStayApart()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/hostile.pbx";
        QVERIFY(copyTo(PBX_HOSTILE_NAMES, path));
        scanVstDirectory(path.left(path.lastIndexOf('/')).toUtf8().constData());
        QVERIFY(waitForScan().last() >= 1.0f);

        // Each name as far as its field holds it: 2 KB of continuation bytes
        // (no character boundary among them) keep 255 of them.
        QByteArray stray;
        for (int i = 0; i < 255; ++i)
            stray += char(0x80 + i % 16);
        // The bytes run from 0x80 to 0x8F and repeat, so the last one kept, at i = 254, is 0x8E.
        const std::vector<VstPluginInfo> found = records();
        QCOMPARE(int(found.size()), 4);
        QCOMPARE(QByteArray(found[0].name), stray);
        // This name is eight plain characters, with a real backslash followed by x, F and F. The
        // next one is five bytes and ends in the single byte 0xFF. Writing that byte as \xFF
        // without further care would make the two names equal.
        QCOMPARE(QByteArray(found[1].name), QByteArray("Twin\\xFF"));
        QCOMPARE(QByteArray(found[2].name), QByteArray("Twin\xFF"));
        QCOMPARE(QByteArray(found[3].name), QByteArray());

        // The export names all four apart, and each of its names loads.
        QStringList names;
        for (const QJsonValue& v : QJsonDocument::fromJson(exportText().toUtf8()).object().value("plugins").toArray()) {
            if (v.toObject().value("filePath").toString() == path)
                names << v.toObject().value("name").toString();
        }
        // The list and the set both hold 4, so no two exported names fell together.
        QCOMPARE(names.size(), 4);
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 4);
        // Read without the C++ escapes, the literal backslash comes out doubled and the raw byte
        // comes out as \xFF behind one backslash. Doubling is what keeps the two apart.
        QCOMPARE(names.at(1), QStringLiteral("Twin\\\\xFF"));
        QCOMPARE(names.at(2), QStringLiteral("Twin\\xFF"));
        // The loader has to accept the exported spelling, not just the raw bytes. That includes
        // the fourth plug-in, whose raw name is empty.
        for (const QString& name : std::as_const(names)) {
            const int64_t h = loadPluginByName(path.toUtf8().constData(), name.toUtf8().constData());
            QVERIFY2(h > 0, qPrintable(name));
            unloadPlugin(h);
        }
    }

    void stopIsBoundedAndHarmless()
    {
        // Stopping with no scan running, twice in a row, must do nothing.
        stopScan();
        stopScan();
        QTemporaryDir dir;
        QVERIFY(copyTo(PBX_SLOW_SCAN, dir.path() + "/pbx_slow_scan.pbx"));
        QVERIFY(copyTo(PBX_GAIN, dir.path() + "/z/pbx_gain.pbx"));
        scanVstDirectory(dir.path().toUtf8().constData());
        // The wait gives the scan time to enter the slow plug-in. The progress check then confirms
        // it is still busy, as a finished scan would make the timing below meaningless.
        QTest::qWait(200);
        QVERIFY(getScanProgress() < 1.0f); // still inside the slow entry point
        QElapsedTimer t;
        t.start();
        stopScan();
        // The limit shows that the stop gives up waiting after a bounded time. Progress must then
        // read as finished, or a caller polling for 1 would wait forever.
        QVERIFY(t.elapsed() < 2500);
        QVERIFY(getScanProgress() >= 1.0f);
        stopScan();
    }

    void fileHookNamesEachLoadAndLeavesOut()
    {
        QTemporaryDir dir;
        QVERIFY(copyTo(PBX_GAIN, dir.path() + "/a_gain.pbx"));
        QVERIFY(copyTo(PBX_MULTI, dir.path() + "/b_multi.pbx"));
        QVERIFY(copyTo(PBX_NOT_A_PLUGIN, dir.path() + "/c_text.pbx")); // never loaded, so never named
        QVERIFY(copyTo(PBX_NOPARAMS, dir.path() + "/d_noparams.pbx"));
        // State shared with the hook. The mutex guards the list, so the hook may run on another
        // thread than the test. leaveOut is set before the hook is installed and is not changed
        // afterwards.
        struct Calls
        {
            QMutex mutex;
            QStringList list;
            QString leaveOut;
        } calls;
        calls.leaveOut = dir.path() + "/b_multi.pbx";
        // A lambda without captures converts to the plain function pointer the API takes, so its
        // state has to travel through the user pointer.
        const PlugbayScanFileHook hook = [](const char* path, int loading, void* user) -> int {
            auto* c = static_cast<Calls*>(user);
            QMutexLocker lock(&c->mutex);
            const QString file = QString::fromUtf8(path);
            c->list << QString::number(loading) + " " + QFileInfo(file).fileName();
            // A result of 0 leaves the file out, and is given just for the call made before
            // loading. The later call, with loading at 0, gets 1 whatever the file.
            return loading && file == c->leaveOut ? 0 : 1;
        };
        setScanFileHook(hook, &calls);
        scanVstDirectory(dir.path().toUtf8().constData());
        QVERIFY(waitForScan().last() >= 1.0f);
        // The hook is removed once the scan has ended, because the library would otherwise keep a
        // pointer to a local of this test.
        setScanFileHook(nullptr, nullptr);
        {
            QMutexLocker lock(&calls.mutex);
            // Loaded files appear as a pair, 1 before and 0 after. The file left out has its 1 but
            // no 0, since no load followed.
            QCOMPARE(calls.list, (QStringList {"1 a_gain.pbx", "0 a_gain.pbx", "1 b_multi.pbx", "1 d_noparams.pbx",
                                               "0 d_noparams.pbx"}));
        }
        QStringList names;
        for (const VstPluginInfo& r : records())
            names << QString::fromUtf8(r.name);
        QVERIFY(names.contains("Gain") && !names.contains("Multi A") && !names.contains("Multi B"));
        QCOMPARE(names.size(), 2);

        // Removed, the hook hears of nothing more.
        scanVstDirectory(dir.path().toUtf8().constData());
        QVERIFY(waitForScan().last() >= 1.0f);
        QMutexLocker lock(&calls.mutex);
        // Still the five entries of the first scan, although this scan visited the same four
        // files.
        QCOMPARE(calls.list.size(), 5);
    }

    // The scan runs in a child process because the crash takes down the process that loads the
    // plug-in, which here would be the test itself.
    void crashingPluginKillsTheScanningProcess()
    {
        QTemporaryDir dir;
        QVERIFY(copyTo(PBX_CRASH_SCAN, dir.path() + "/pbx_crash_scan.pbx"));
        QProcess child;
        child.start(PLUGBAY_CHILD, {"scan", dir.path()});
        QVERIFY(child.waitForFinished(20000));
        // A crash may show as a signal or as a plain non-zero exit code, so either is accepted.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);

        QProcess ok;
        // The working plug-in goes into a subfolder and that subfolder alone is scanned, so the
        // crashing file beside it is not reached.
        QVERIFY(copyTo(PBX_GAIN, dir.path() + "/good/pbx_gain.pbx"));
        ok.start(PLUGBAY_CHILD, {"scan", dir.path() + "/good"});
        QVERIFY(ok.waitForFinished(20000));
        QCOMPARE(ok.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ok.readAllStandardOutput().trimmed(), QByteArray("1"));
    }

    void crashingProcessKillsItsHost()
    {
        QProcess child;
        // The child is told to process with the plug-in rather than scan for it, so this crash
        // comes after a successful load.
        child.start(PLUGBAY_CHILD, {"process", PBX_CRASH_PROCESS, "Crash"});
        QVERIFY(child.waitForFinished(20000));
        // It loaded (exit code 2 would say otherwise) and died processing.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || (child.exitCode() != 0 && child.exitCode() != 2));
    }
};

TB_TEST_GUILESS_MAIN(TestPlugbayScan)
#include "tst_plugbay_scan.moc"
