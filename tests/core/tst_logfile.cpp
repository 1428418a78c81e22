/*
 * Checks the log writer by running it in a temporary folder and reading back the bytes it leaves
 * in the log file and on standard error. All tests share one QTemporaryDir, and cleanup deletes
 * the Log folder inside it after each test function or data row, so every case starts without a
 * log. Tests about size fill the file before the LogFile is built. Some tests read the file only
 * after the LogFile has been destroyed; those that read while it is still open end with critical
 * or fatal lines, which must reach the disk at once.
 */
#include "LogFile.h"
#include "StderrCapture.h"
#include "TestMain.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace {
// A file that cannot be opened gives an empty array, just like an empty file, so a missing log
// shows up in the caller's own comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The length is set with resize, so a 20 MiB file needs no buffer of that size. The added bytes
// are zero, which no log line starts with.
void makeFileOfSize(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(size));
}

// Matches one line without its line end; callers chop the carriage return or trim the text before
// matching.
const QRegularExpression kLine(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (Debug|Info|Warning|Critical|Fatal): .*$)"));
} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Without this, LogFile would append to the log of the previous case and the line counts below
    // would be off.
    void cleanup() { QDir(folder()).removeRecursively(); }

    void formatsLine_data();
    void formatsLine();
    void writesFileAndStderr();
    void sizeLimit_data();
    void sizeLimit();
    void cutsWhenGrownPastLimit();
    void criticalAndFatalReachDiskAtOnce_data();
    void criticalAndFatalReachDiskAtOnce();
    void unopenableFileDropsLineAndRetries();
    void stopFlagSilences();
    void linesFromManyThreadsStayWhole();
    void twoWritersAppendAtTheEnd();

private:
    // The fixture does not create this folder. Tests that skip makeFileOfSize rely on LogFile to
    // make it.
    QString folder() const { return m_dir.path() + QStringLiteral("/Log"); }
    QTemporaryDir m_dir;
};

void TestLogFile::formatsLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    QTest::newRow("debug") << int(QtDebugMsg) << "Debug:";
    QTest::newRow("info") << int(QtInfoMsg) << "Info:";
    QTest::newRow("warning") << int(QtWarningMsg) << "Warning:";
    QTest::newRow("critical") << int(QtCriticalMsg) << "Critical:";
    QTest::newRow("fatal") << int(QtFatalMsg) << "Fatal:";
}

void TestLogFile::formatsLine()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    // Month, day and all time parts have one digit, so the expected text also proves the zero
    // padding.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The percent sign and %1 must come out unchanged, which fails if the message is ever used as
    // a format or run through arg().
    QCOMPARE(LogFile::formatLine(QtMsgType(type), QStringLiteral("50% %1 done"), when),
             QStringLiteral("2026-03-04 05:06:07 ") + word + QStringLiteral(" 50% %1 done"));
}

void TestLogFile::writesFileAndStderr()
{
    QByteArray err;
    {
        StderrCapture capture(m_dir.path() + QStringLiteral("/stderr.txt"));
        // The LogFile ends with this block, before the file is read, so the test does not depend
        // on info and warning lines being flushed at once.
        LogFile log(folder());
        log.write(QtInfoMsg, QStringLiteral("[Test] 50% %1 done"));
        log.write(QtWarningMsg, QStringLiteral("second"));
        err = capture.text();
    }
    const QByteArray file = readAll(folder() + QStringLiteral("/KelvoToneBenchLog.txt"));
    const QList<QByteArray> lines = file.split('\n');
    // Two lines ended by \r\n, split at the line feed, give three parts: two that keep their \r
    // and an empty last one.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith(" Info: [Test] 50% %1 done\r"));
    QVERIFY(lines.at(1).endsWith(" Warning: second\r"));
    QVERIFY(kLine.match(QString::fromUtf8(lines.at(0).chopped(1))).hasMatch());
    // Standard error carries the same lines ended by a bare line feed.
    QCOMPARE(err, lines.at(0).chopped(1) + '\n' + lines.at(1).chopped(1) + '\n');
}

void TestLogFile::sizeLimit_data()
{
    QTest::addColumn<qint64>("initial");
    QTest::addColumn<bool>("kept");
    QTest::newRow("below") << qint64(100) << true;
    // The limit itself is still allowed; only a file above it is emptied before the new line goes
    // in.
    QTest::newRow("exactly 20 MiB") << LogFile::kMaxSize << true;
    QTest::newRow("one byte more") << LogFile::kMaxSize + 1 << false;
}

void TestLogFile::sizeLimit()
{
    QFETCH(qint64, initial);
    QFETCH(bool, kept);
    const QString path = folder() + QStringLiteral("/KelvoToneBenchLog.txt");
    makeFileOfSize(path, initial);
    {
        LogFile log(folder());
        log.write(QtDebugMsg, QStringLiteral("new line"));
    }
    // The new line is 37 bytes long, so a kept file of 100 bytes grows to 137 and leaves 37. Had
    // it been emptied by mistake, 37 - 100 = -63 would fail the next check.
    const qint64 lineSize = QFileInfo(path).size() - (kept ? initial : 0);
    QVERIFY(lineSize > 0);
    QCOMPARE(QFileInfo(path).size(), (kept ? initial : 0) + lineSize);
    QVERIFY(readAll(path).endsWith(" Debug: new line\r\n"));
    if (!kept)
        QVERIFY(kLine.match(QString::fromUtf8(readAll(path).trimmed())).hasMatch());
}

void TestLogFile::cutsWhenGrownPastLimit()
{
    const QString path = folder() + QStringLiteral("/KelvoToneBenchLog.txt");
    // Starting exactly at the limit lets the first write append and makes the second find the file
    // too large. A size check made only on opening would miss this.
    makeFileOfSize(path, LogFile::kMaxSize);
    {
        LogFile log(folder());
        log.write(QtDebugMsg, QStringLiteral("first")); // appended: now above the limit
        log.write(QtDebugMsg, QStringLiteral("second")); // empties the file first
    }
    const QByteArray text = readAll(path);
    // The remaining line takes 35 bytes, so any leftover of the old content breaks this bound.
    QVERIFY(text.size() < 100);
    QVERIFY(text.endsWith(" Debug: second\r\n"));
    QCOMPARE(text.count('\n'), 1);
}

void TestLogFile::criticalAndFatalReachDiskAtOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("critical") << int(QtCriticalMsg);
    QTest::newRow("fatal") << int(QtFatalMsg);
}

void TestLogFile::criticalAndFatalReachDiskAtOnce()
{
    QFETCH(int, type);
    const QString path = folder() + QStringLiteral("/KelvoToneBenchLog.txt");
    LogFile log(folder());
    log.write(QtDebugMsg, QStringLiteral("before"));
    log.write(QtMsgType(type), QStringLiteral("about to go down"));
    // Read while the log is still open, as after a crash.
    const QByteArray onDisk = readAll(path);
    QVERIFY2(onDisk.endsWith(" about to go down\r\n"), onDisk.constData());
}

void TestLogFile::unopenableFileDropsLineAndRetries()
{
    // A plain file where the folder should be: the folder cannot be made.
    QFile blocker(folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogFile log(folder());
    {
        StderrCapture capture(m_dir.path() + QStringLiteral("/stderr.txt"));
        log.write(QtWarningMsg, QStringLiteral("lost"));
        // A line that cannot reach the file is not sent to standard error either.
        QCOMPARE(capture.text(), QByteArray());
    }
    QVERIFY(QFileInfo(folder()).isFile());
    QVERIFY(QFile::remove(folder()));
    // The same LogFile object must try to open the file again. A critical line is used because it
    // can be read back while the log is open.
    log.write(QtCriticalMsg, QStringLiteral("kept"));
    const QByteArray text = readAll(folder() + QStringLiteral("/KelvoToneBenchLog.txt"));
    QVERIFY(text.endsWith(" Critical: kept\r\n"));
    QVERIFY(!text.contains("lost"));
}

void TestLogFile::stopFlagSilences()
{
    // Declared before the LogFile, which receives its address, so the flag is destroyed after it.
    std::atomic<bool> stop{false};
    const QString path = folder() + QStringLiteral("/KelvoToneBenchLog.txt");
    LogFile log(folder());
    log.setStopFlag(&stop);
    // With a level that may stay buffered, an unchanged size would not prove that the second line
    // was dropped.
    log.write(QtCriticalMsg, QStringLiteral("one"));
    const qint64 size = QFileInfo(path).size();
    stop = true;
    log.write(QtCriticalMsg, QStringLiteral("two"));
    QCOMPARE(QFileInfo(path).size(), size);
}

void TestLogFile::linesFromManyThreadsStayWhole()
{
    const QString path = folder() + QStringLiteral("/KelvoToneBenchLog.txt");
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    {
        StderrCapture quiet(m_dir.path() + QStringLiteral("/stderr.txt"));
        LogFile log(folder());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i)
                    log.write(QtDebugMsg, QStringLiteral("[T%1] line %2 of this thread").arg(t).arg(i));
            });
        }
        // The threads hold a reference to log, so they must finish before the block destroys it.
        for (std::thread& th : threads)
            th.join();
    }
    const QList<QByteArray> lines = readAll(path).split('\n');
    // 8 threads with 500 lines each give 4000 lines, plus the empty part after the last line feed.
    QCOMPARE(lines.size(), kThreads * kLines + 1);
    QHash<int, int> perThread;
    for (int i = 0; i < kThreads * kLines; ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        QVERIFY2(line.endsWith(QLatin1Char('\r')), qPrintable(line));
        QVERIFY2(kLine.match(line.chopped(1)).hasMatch(), qPrintable(line));
        // One digit is enough for thread numbers 0 to 7; more than ten threads would need a wider
        // pattern.
        static const QRegularExpression tag(QStringLiteral(R"(Debug: \[T(\d)\] line (\d+) of this thread\r$)"));
        const QRegularExpressionMatch m = tag.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // Each thread's lines arrive in its own order.
        const int t = m.captured(1).toInt();
        // A thread not seen yet yields 0, so its first line must be number 0, the next 1 and so
        // on. A lost, repeated or swapped line breaks the count.
        QCOMPARE(m.captured(2).toInt(), perThread.value(t));
        perThread[t] = perThread.value(t) + 1;
    }
}

void TestLogFile::twoWritersAppendAtTheEnd()
{
    // As a second start of the program does: two open files on one log.
    StderrCapture quiet(m_dir.path() + QStringLiteral("/stderr.txt"));
    const QString path = folder() + QStringLiteral("/KelvoToneBenchLog.txt");
    LogFile first(folder());
    LogFile second(folder());
    // The writers alternate so that one keeping its own file position would overwrite the other's
    // line instead of adding after it.
    first.write(QtCriticalMsg, QStringLiteral("first 1"));
    second.write(QtCriticalMsg, QStringLiteral("second 1"));
    first.write(QtCriticalMsg, QStringLiteral("first 2"));
    second.write(QtCriticalMsg, QStringLiteral("second 2"));
    const QList<QByteArray> lines = readAll(path).split('\n');
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(0).endsWith("first 1\r"));
    QVERIFY(lines.at(1).endsWith("second 1\r"));
    QVERIFY(lines.at(2).endsWith("first 2\r"));
    QVERIFY(lines.at(3).endsWith("second 2\r"));
}

TB_TEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
