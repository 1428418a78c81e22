// The pieces the pool reads a worker with: lines cut from arriving bytes, a
// result file read in stretches whose last line may be incomplete, which
// paths count as a worker's own result file, and how folders are shared out.
#include "DirectoryScanPool.h"
#include "DirectoryScanWorkerState.h"
#include "ScanLineBuffer.h"
#include "ScanResultFolder.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

// Checks the helpers one at a time, without starting a worker process. Two tests feed input
// piecemeal, from memory and from a file that grows between reads, and expect a line only once its
// newline has arrived. The path test needs ScanResultFolder::prepare() to return the same folder
// to both of its functions, because the rows name files there that the test body creates. The
// remaining tests compare plain calculations with results worked out by hand.
class TestScanResults : public QObject
{
    Q_OBJECT

private slots:
    void lineBufferKeepsIncompleteTail();
    void resultFileLineCompletedAtNextRead();
    void resultFileMissing();
    void workerResultFile_data();
    void workerResultFile();
    void batchSizes_data();
    void batchSizes();
    void folderKey();
};

void TestScanResults::lineBufferKeepsIncompleteTail()
{
    ScanLineBuffer buffer;
    QByteArray line;
    buffer.append("{\"type\":\"sy");
    QVERIFY(!buffer.takeLine(&line));
    // This completes the first line and adds a blank one, one ending in CR LF and a new tail
    // without a newline.
    buffer.append("nc\"}\n  \n{\"a\":1}\r\n{\"b\"");
    QVERIFY(buffer.takeLine(&line));
    QCOMPARE(line, QByteArray("{\"type\":\"sync\"}"));
    QVERIFY(buffer.takeLine(&line));
    // A line of blanks still counts as taken and comes out empty, so an empty result does not mean
    // that the buffer has run out.
    QCOMPARE(line, QByteArray());
    QVERIFY(buffer.takeLine(&line));
    QCOMPARE(line, QByteArray("{\"a\":1}"));
    QVERIFY(!buffer.takeLine(&line));
    QVERIFY(!buffer.isEmpty());
    // takeAll() hands over the unfinished tail that takeLine() refuses, and leaves the buffer
    // empty.
    QCOMPARE(buffer.takeAll(), QByteArray("{\"b\""));
    QVERIFY(buffer.isEmpty());
}

void TestScanResults::resultFileLineCompletedAtNextRead()
{
    QTemporaryDir dir;
    QFile file(dir.path() + "/r.jsonl");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"type\":\"progress\"}\n{\"type\":\"plu");
    // Without the flush the bytes could stay in QFile's own buffer, where the reader cannot see
    // them.
    file.flush();

    DirectoryScanWorkerState state;
    QByteArrayList lines;
    // No path is set yet, which is reported differently from a path that cannot be opened.
    QCOMPARE(state.readNewLines(&lines), DirectoryScanWorkerState::ReadResult::NoFile);
    state.setPath(file.fileName());
    QCOMPARE(state.readNewLines(&lines), DirectoryScanWorkerState::ReadResult::Read);
    QCOMPARE(lines, QByteArrayList{"{\"type\":\"progress\"}"});

    lines.clear();
    // Nothing was added since the last read: that is still a successful read, just without lines,
    // and the half line stays back.
    QCOMPARE(state.readNewLines(&lines), DirectoryScanWorkerState::ReadResult::Read);
    QVERIFY(lines.isEmpty());

    file.write("gins\"}\n\n{\"x\":2}\n");
    file.flush();
    QCOMPARE(state.readNewLines(&lines), DirectoryScanWorkerState::ReadResult::Read);
    // The half line from the first read is joined with its rest. The blank line is dropped here,
    // while ScanLineBuffer returns it as an empty one.
    QCOMPARE(lines, (QByteArrayList{"{\"type\":\"plugins\"}", "{\"x\":2}"}));
    QCOMPARE(state.offset(), file.size());

    // A new file starts afresh.
    state.setPath(file.fileName());
    lines.clear();
    state.readNewLines(&lines);
    // Setting even the same path again rewinds to the start, so all three non-blank lines are read
    // once more.
    QCOMPARE(lines.size(), 3);
}

void TestScanResults::resultFileMissing()
{
    DirectoryScanWorkerState state;
    state.setPath(QStringLiteral("/no/such/file.jsonl"));
    QByteArrayList lines;
    QCOMPARE(state.readNewLines(&lines), DirectoryScanWorkerState::ReadResult::OpenFailed);
}

void TestScanResults::workerResultFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("own");
    const QString folder = ScanResultFolder::prepare();
    QVERIFY(!folder.isEmpty());
    QTest::newRow("own file") << folder + "/vstscan_4242_17.jsonl" << true;
    QTest::newRow("other pid") << folder + "/vstscan_4243_17.jsonl" << false;
    // 42421 begins with the digits of 4242, so comparing only the start of the number would
    // wrongly accept it.
    QTest::newRow("pid prefix") << folder + "/vstscan_42421_17.jsonl" << false;
    QTest::newRow("other name") << folder + "/notes_4242_17.jsonl" << false;
    QTest::newRow("missing file") << folder + "/vstscan_4242_99.jsonl" << false;
    QTest::newRow("elsewhere") << QDir::homePath() + "/vstscan_4242_17.jsonl" << false;
    // The path begins with the right folder as text, but its dots lead out to the parent, where
    // the test also puts a file of this name.
    QTest::newRow("through ..") << folder + "/../VstScan/../vstscan_4242_17.jsonl" << false;
    QTest::newRow("relative") << "vstscan_4242_17.jsonl" << false;
    // The link points at the accepted file of the first row and is refused all the same.
    QTest::newRow("link") << folder + "/vstscan_4242_18.jsonl" << false;
    QTest::newRow("folder") << folder + "/vstscan_4242_19.jsonl" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestScanResults::workerResultFile()
{
    QFETCH(QString, path);
    QFETCH(bool, own);
    const QString folder = ScanResultFolder::prepare();
    // The test body runs once per row, so these files are made again each time. The copies outside
    // the folder make sure that those rows fail for their place and not for a missing file.
    for (const QString& name : {folder + "/vstscan_4242_17.jsonl", folder + "/../vstscan_4242_17.jsonl",
                                QDir::homePath() + "/vstscan_4242_17.jsonl"}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The result is ignored: QFile::link() fails if a link from an earlier row is still there, and
    // that link serves as well.
    QFile::link(folder + "/vstscan_4242_17.jsonl", folder + "/vstscan_4242_18.jsonl");
    QDir(folder).mkpath("vstscan_4242_19.jsonl");
    QCOMPARE(ScanResultFolder::isWorkerResultFile(path, 4242), own);
    // QProcess reports 0 as the id when no process runs, so 0 must not match a file.
    QVERIFY(!ScanResultFolder::isWorkerResultFile(folder + "/vstscan_4242_17.jsonl", 0));
}

void TestScanResults::batchSizes_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("free");
    QTest::addColumn<QList<int>>("sizes");
    // 10 / 4 gives 2 each with 2 left over, and the first two batches take one more: 3, 3, 2, 2.
    QTest::newRow("10 on 4") << 10 << 4 << QList<int>{3, 3, 2, 2};
    // There are never more batches than folders, so the fourth worker gets none instead of an
    // empty batch.
    QTest::newRow("3 on 4") << 3 << 4 << QList<int>{1, 1, 1};
    QTest::newRow("5 on 4") << 5 << 4 << QList<int>{2, 1, 1, 1};
    QTest::newRow("2 on 4") << 2 << 4 << QList<int>{1, 1};
    QTest::newRow("40 on 1") << 40 << 1 << QList<int>{40};
    QTest::newRow("7 on 2") << 7 << 2 << QList<int>{4, 3};
    QTest::newRow("none free") << 5 << 0 << QList<int>{};
    QTest::newRow("nothing pending") << 0 << 4 << QList<int>{};
}

void TestScanResults::batchSizes()
{
    QFETCH(int, pending);
    QFETCH(int, free);
    QFETCH(QList<int>, sizes);
    QCOMPARE(DirectoryScanPool::batchSizes(pending, free), sizes);
}

void TestScanResults::folderKey()
{
    // Only the ends are trimmed; the blank inside the folder name belongs to it.
    QCOMPARE(DirectoryScanPool::folderKey(QStringLiteral("  /a/b c \t")), QStringLiteral("/a/b c"));
}

TB_TEST_MAIN(TestScanResults)
#include "tst_scanresults.moc"
