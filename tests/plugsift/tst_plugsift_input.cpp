// The worker's command line and its standard input: one reader for the
// folder lines and the stop monitor, so nothing sent in one piece is lost.
#include "TestMain.h"

#include "FolderInput.h"
#include "LaunchConfig.h"
#include "StdinReader.h"
#include "StdinStopMonitor.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe whose read end stands in for standard input.
struct Pipe
{
    Pipe() { QVERIFY(::pipe2(fds, O_CLOEXEC) == 0); }
    ~Pipe()
    {
        // The read end is the first entry and is closed here, once, while the write end may
        // already have been closed by the test.
        closeWrite();
        ::close(fds[0]);
    }
    // A short write fails the test. Several tests write before a reader exists, so the bytes have
    // to fit in the pipe's own buffer or this call would block.
    void write(const QByteArray& bytes) { QCOMPARE(::write(fds[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    void closeWrite()
    {
        // Tests close the write end by hand and the destructor calls this again. The -1 turns the
        // second call into a no-op; without it, a descriptor number reused in the meantime could
        // be closed.
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    // The tests declare the Pipe before the reader and the monitor, so it is destroyed after them
    // and the read descriptor stays open for as long as they use it.
    int fds[2] = {-1, -1};
};

} // namespace

class TestPlugsiftInput : public QObject
{
    Q_OBJECT

    static inline QStringList s_messages;
    // Qt takes the message handler as a plain function pointer, which cannot carry an object, so
    // the messages are gathered in a static list.
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages << message; }

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("stdinMode");
        QTest::addColumn<quint32>("pid");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("usageLogged");
        QTest::newRow("none") << QStringList {} << false << 0u << QStringList {} << false << false;
        QTest::newRow("stdin and pid") << QStringList {"--stdin", "--parent-pid", "4242"} << true << 4242u << QStringList {} << false << false;
        QTest::newRow("dirs in order") << QStringList {"--dir", "/b", "--dir", " /a "} << false << 0u << QStringList {"/b", " /a "} << false << false;
        QTest::newRow("pid zero kept out") << QStringList {"--parent-pid", "0", "--stdin"} << true << 0u << QStringList {} << false << false;
        // "x1" is still consumed as the value: the pid stays 0 and parsing goes on with "--dir".
        QTest::newRow("pid not a number, skipped") << QStringList {"--parent-pid", "x1", "--dir", "/a"} << false << 0u << QStringList {"/a"} << false << false;
        // The next word is taken as the value whatever it looks like, so "--stdin" is used up and
        // stdin mode stays off.
        QTest::newRow("pid swallows next option") << QStringList {"--parent-pid", "--stdin"} << false << 0u << QStringList {} << false << false;
        QTest::newRow("trailing dir") << QStringList {"--stdin", "--dir"} << true << 0u << QStringList {} << false << false;
        QTest::newRow("trailing pid") << QStringList {"--parent-pid"} << false << 0u << QStringList {} << false << false;
        QTest::newRow("unknown ignored") << QStringList {"-x", "--dir", "/a", "/b"} << false << 0u << QStringList {"/a"} << false << false;
        // Help wipes what was read before it and nothing after it counts: stdin mode is off again,
        // and neither "/a" nor "/b" remains.
        QTest::newRow("help clears") << QStringList {"--stdin", "--dir", "/a", "--help", "--dir", "/b"} << false << 0u << QStringList {} << true << true;
        QTest::newRow("-h") << QStringList {"-h"} << false << 0u << QStringList {} << true << true;
        // The two functions differ here. The parser takes "-h" as a folder and logs no usage,
        // while hasHelpArgument finds it anywhere in the list.
        QTest::newRow("-h as a dir value") << QStringList {"--dir", "-h"} << false << 0u << QStringList {"-h"} << true << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, stdinMode);
        QFETCH(quint32, pid);
        QFETCH(QStringList, folders);
        QFETCH(bool, help);
        QFETCH(bool, usageLogged);
        args.prepend("Plugsift");
        // The list is shared by all rows, so usage text from an earlier help row would otherwise
        // count in this one.
        s_messages.clear();
        // The handler covers the parse call alone. The previous one is back before hasHelpArgument
        // runs, so only messages from parsing are compared.
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        const LaunchConfig config = parseLaunchConfig(args);
        qInstallMessageHandler(previous);
        QCOMPARE(config.stdinMode, stdinMode);
        QCOMPARE(config.parentPid, pid);
        QCOMPARE(config.folders, folders);
        QCOMPARE(hasHelpArgument(args), help);
        // The whole list is compared, so the usage text has to come exactly once, and rows with a
        // bad or absent pid have to parse without any message.
        QCOMPARE(s_messages, usageLogged ? QStringList {launchUsageText()} : QStringList {});
    }

    void skippedFiles_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("skipped");
        QTest::newRow("repeated, in order") << QStringList {"--stdin", "--skip", "/b/y z.pbx", "--skip", "/a/x.pbx"}
                                            << QStringList {"/b/y z.pbx", "/a/x.pbx"};
        QTest::newRow("trailing skip") << QStringList {"--stdin", "--skip"} << QStringList {};
        // As with "--parent-pid", the following word is the value even when it is an option
        // itself.
        QTest::newRow("skip swallows the next option") << QStringList {"--skip", "--stdin"} << QStringList {"--stdin"};
    }
    void skippedFiles()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, skipped);
        args.prepend("Plugsift");
        const LaunchConfig config = parseLaunchConfig(args);
        QCOMPARE(config.skippedFiles, skipped);
        QCOMPARE(config.folders, QStringList {});
    }

    void folderLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("two and end") << QByteArray("/a\n/b\nEND_INPUT\n") << true << QStringList {"/a", "/b"};
        // An empty list that was properly ended succeeds, unlike an input that closes without a
        // word.
        QTest::newRow("end alone") << QByteArray("END_INPUT\n") << true << QStringList {};
        // Lines are trimmed before use: "  /fx/A  " gives "/fx/A", blank lines are dropped and "
        // END_INPUT " still ends the list. Folders given with "--dir" keep their spaces instead.
        QTest::newRow("blank and padded") << QByteArray("  /fx/A  \n\n\t\n END_INPUT \n") << true << QStringList {"/fx/A"};
        QTest::newRow("crlf") << QByteArray("/a\r\nEND_INPUT\r\n") << true << QStringList {"/a"};
        // "/b" has no newline, but the closing input completes it, and folders without "END_INPUT"
        // are accepted.
        QTest::newRow("closed without end, folders") << QByteArray("/a\n/b") << true << QStringList {"/a", "/b"};
        QTest::newRow("closed without anything") << QByteArray() << false << QStringList {};
        QTest::newRow("utf-8") << QByteArray("/fx/插件 Ordner\nEND_INPUT\n") << true << QStringList {"/fx/插件 Ordner"};
    }
    void folderLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QStringList, folders);
        Pipe pipe;
        pipe.write(input);
        // Bytes already in a pipe outlive its write end, so the reader gets every line first and
        // the end of input after them.
        pipe.closeWrite();
        StdinReader reader(pipe.fds[0]);
        QStringList read;
        QCOMPARE(readDirectoriesFromStdin(read, reader), ok);
        QCOMPARE(read, folders);
    }

    // "STOP" in the same write as the folders stays in the one reader and
    // reaches the monitor.
    void stopInTheSameWriteAsTheFolders_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("stops");
        QTest::newRow("stop") << QByteArray("/a\nEND_INPUT\nSTOP\n") << true;
        QTest::newRow("padded stop") << QByteArray("/a\nEND_INPUT\n\n  STOP \n") << true;
        // Once the folder list has ended, another "END_INPUT" is a stop request like "STOP".
        QTest::newRow("second end") << QByteArray("/a\nEND_INPUT\nEND_INPUT\n") << true;
        QTest::newRow("stop without newline") << QByteArray("/a\nEND_INPUT\nSTOP") << true;
        // The whole line has to match; a line that merely begins with "STOP" is ignored.
        QTest::newRow("other lines only") << QByteArray("/a\nEND_INPUT\nSTOPPED\nhello\n") << false;
    }
    void stopInTheSameWriteAsTheFolders()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, stops);
        Pipe pipe;
        pipe.write(input);
        pipe.closeWrite();
        StdinReader reader(pipe.fds[0]);
        QStringList folders;
        QVERIFY(readDirectoriesFromStdin(folders, reader));
        QCOMPARE(folders, QStringList {"/a"});

        // Atomic, so the count can be read here even when the callback runs on another thread.
        std::atomic<int> stopCalls {0};
        {
            StdinStopMonitor monitor(reader, [&] { ++stopCalls; });
            monitor.start();
            // The input is closed, so the monitor ends on its own either way.
            QTRY_VERIFY_WITH_TIMEOUT(stopCalls.load() == (stops ? 1 : 0), 5000);
        }
        // For the row without a stop, the wait above is satisfied at once, as the count starts at
        // 0. This check, made after the monitor is gone, is the one that catches a wrong call.
        QCOMPARE(stopCalls.load(), stops ? 1 : 0);
    }

    void stopSentLater()
    {
        Pipe pipe;
        pipe.write("/a\nEND_INPUT\n");
        StdinReader reader(pipe.fds[0]);
        QStringList folders;
        QVERIFY(readDirectoriesFromStdin(folders, reader));
        std::atomic<int> stopCalls {0};
        StdinStopMonitor monitor(reader, [&] { ++stopCalls; });
        monitor.start();
        pipe.write("noise\n");
        // Half a line must not trigger anything: the wait gives the monitor time to see "ST", and
        // the count has to stay 0 until "OP" and the newline complete the word.
        pipe.write("ST");
        QTest::qWait(50);
        QCOMPARE(stopCalls.load(), 0);
        pipe.write("OP\n");
        QTRY_COMPARE_WITH_TIMEOUT(stopCalls.load(), 1, 5000);
    }

    // A monitor still waiting on an open input ends with its owner.
    void monitorEndsWhenDestroyed()
    {
        Pipe pipe;
        StdinReader reader(pipe.fds[0]);
        std::atomic<int> stopCalls {0};
        {
            StdinStopMonitor monitor(reader, [&] { ++stopCalls; });
            monitor.start();
            QTest::qWait(20);
        }
        QCOMPARE(stopCalls.load(), 0);
        QByteArray line;
        // The pipe is empty and its write end still open, so a plain read would block. "Woken"
        // shows that the wake-up which ended the monitor still holds for later reads.
        QCOMPARE(reader.readLine(&line), StdinReader::Status::Woken);
    }
};

TB_TEST_GUILESS_MAIN(TestPlugsiftInput)
#include "tst_plugsift_input.moc"
