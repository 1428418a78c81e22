// The quit signals reach the program as a Qt signal on its main thread, once,
// and the process lives on to run its quit sequence.
#include "QuitSignalWatcher.h"
#include "TestMain.h"

#include <QSignalSpy>

#include <csignal>

namespace {

bool hasDefaultAction(int signalNumber)
{
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

class TestQuitSignalWatcher : public QObject
{
    Q_OBJECT

private slots:
    void signalBecomesQuitRequest_data();
    void signalBecomesQuitRequest();
    void oneWatcherPerProcess();
    void destroyedWatcherGivesTheSignalsBack();
};

void TestQuitSignalWatcher::signalBecomesQuitRequest_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::newRow("logout or shutdown") << int(SIGTERM) << "SIGTERM";
    QTest::newRow("Ctrl+C") << int(SIGINT) << "SIGINT";
    QTest::newRow("terminal closed") << int(SIGHUP) << "SIGHUP";
}

void TestQuitSignalWatcher::signalBecomesQuitRequest()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QuitSignalWatcher watcher;
    QVERIFY(watcher.watch());
    QSignalSpy requested(&watcher, &QuitSignalWatcher::quitRequested);
    QVERIFY(!hasDefaultAction(signalNumber));

    // Two signals in a row, as a user pressing Ctrl+C twice before the loop turns.
    QCOMPARE(::raise(signalNumber), 0);
    QCOMPARE(::raise(signalNumber), 0);
    QVERIFY(requested.wait(10000));
    QTest::qWait(50);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toInt(), signalNumber);
    QCOMPARE(QuitSignalWatcher::signalName(signalNumber), name);
    // A further signal now ends a program whose quit hangs.
    for (int watched : QuitSignalWatcher::quitSignals())
        QVERIFY(hasDefaultAction(watched));
}

void TestQuitSignalWatcher::oneWatcherPerProcess()
{
    QuitSignalWatcher first;
    QVERIFY(first.watch());
    QuitSignalWatcher second;
    QVERIFY(!second.watch());
}

void TestQuitSignalWatcher::destroyedWatcherGivesTheSignalsBack()
{
    {
        QuitSignalWatcher watcher;
        QVERIFY(watcher.watch({SIGTERM}));
        QVERIFY(!hasDefaultAction(SIGTERM));
    }
    QVERIFY(hasDefaultAction(SIGTERM));
    // And the next watcher works as the first did.
    QuitSignalWatcher next;
    QVERIFY(next.watch({SIGTERM}));
    QSignalSpy requested(&next, &QuitSignalWatcher::quitRequested);
    QCOMPARE(::raise(SIGTERM), 0);
    QVERIFY(requested.wait(10000));
}

TB_TEST_GUILESS_MAIN(TestQuitSignalWatcher)
#include "tst_quitsignalwatcher.moc"
