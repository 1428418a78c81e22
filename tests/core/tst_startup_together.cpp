// The real program started twice at once by one user, as a double click or an
// autostart beside a click does: one instance stays and the other ends with
// code 0 after asking the first to come to the front, also when the first is
// held up between its guard and its server, and on a loaded machine. A start
// that finds the guard held by something that answers only later reaches it;
// one that never gets an answer ends and says why.
#include "ActivationWait.h"
#include "ProgramRun.h"
#include "SingleInstanceGuard.h"
#include "TestMain.h"

#include <QLocalServer>
#include <QSharedMemory>
#include <QThread>

#include <csignal>
#include <memory>
#include <vector>

namespace {

const QString kLoopLine = QStringLiteral("[Startup] entering event loop (app.exec)");
const QString kAskedLine = QStringLiteral("[SingleInstance] another start asked for the main window");
const QString kNotifyLine = QStringLiteral("Another instance is already running. Attempting to notify it...");
constexpr int kAtGuard = -2;

// Busy processes, one per core, for as long as the object lives.
class Load
{
public:
    explicit Load(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            auto busy = std::make_unique<QProcess>();
            busy->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            busy->waitForStarted(5000);
            m_processes.push_back(std::move(busy));
        }
    }
    ~Load()
    {
        for (auto& busy : m_processes) {
            busy->kill();
            busy->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The guard's segment held by the test itself, in a case's own folders, as
// an instance that has not opened its server yet, or never will, holds it.
struct HeldGuard
{
    explicit HeldGuard(const QString& tag)
        : env(ProgramRun::ownFolders(tag))
        , runtime(env.value(QStringLiteral("XDG_RUNTIME_DIR")))
    {
        memory.setNativeKey(runtime + QLatin1Char('/') + SingleInstanceGuard::defaultKey());
    }

    QProcessEnvironment env;
    QString runtime;
    QSharedMemory memory;
};

} // namespace

class TestStartupTogether : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoStartsLeaveOneInstance_data();
    void twoStartsLeaveOneInstance();
    void holderThatAnswersLateIsReached();
    void holderThatNeverAnswersEndsTheStart();
};

void TestStartupTogether::initTestCase()
{
    QVERIFY(QFile::exists(ProgramRun::program()));
}

void TestStartupTogether::twoStartsLeaveOneInstance_data()
{
    QTest::addColumn<int>("apartMs");   // the second start after the first
    QTest::addColumn<int>("stopAtMs");  // the first start stopped this long after it began; -1: never,
                                        // kAtGuard: as soon as its guard's key file appears
    QTest::addColumn<int>("stopForMs"); // and for this long
    QTest::addColumn<bool>("loaded");   // busy processes on every core meanwhile

    QTest::newRow("at the same moment") << 0 << -1 << 0 << false;
    QTest::newRow("50 ms apart") << 50 << -1 << 0 << false;
    QTest::newRow("100 ms apart") << 100 << -1 << 0 << false;
    QTest::newRow("200 ms apart") << 200 << -1 << 0 << false;
    // The first start held up for a second at some point of its start-up:
    // before its guard, between guard and server, or after both.
    QTest::newRow("first stopped at once") << 20 << 0 << 1500 << false;
    QTest::newRow("first stopped after 30 ms") << 50 << 30 << 1500 << false;
    QTest::newRow("first stopped after 120 ms") << 150 << 120 << 1500 << false;
    QTest::newRow("first stopped as it takes the guard") << 0 << kAtGuard << 1500 << false;
    QTest::newRow("on a loaded machine") << 0 << -1 << 0 << true;
    QTest::newRow("100 ms apart on a loaded machine") << 100 << -1 << 0 << true;
}

void TestStartupTogether::twoStartsLeaveOneInstance()
{
    QFETCH(int, apartMs);
    QFETCH(int, stopAtMs);
    QFETCH(int, stopForMs);
    QFETCH(bool, loaded);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QProcessEnvironment env = ProgramRun::ownFolders(tag);
    std::unique_ptr<Load> load;
    if (loaded)
        load = std::make_unique<Load>(QThread::idealThreadCount());

    ProgramRun first(QStringLiteral("first-") + tag, env);
    ProgramRun second(QStringLiteral("second-") + tag, env);
    QElapsedTimer clock;
    first.process().start(ProgramRun::program(), {});
    clock.start();
    QVERIFY(first.process().waitForStarted(10000));
    const pid_t firstPid = pid_t(first.process().processId());
    const QString keyFile = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/')
                            + SingleInstanceGuard::defaultKey();
    bool stopped = false;
    bool secondStarted = false;
    // The moments are kept to within a millisecond or so.
    while (!secondStarted || (stopAtMs != -1 && !stopped)) {
        const bool stopNow = stopAtMs == kAtGuard ? QFileInfo::exists(keyFile)
                                                  : stopAtMs >= 0 && clock.elapsed() >= stopAtMs;
        if (!stopped && stopNow) {
            QCOMPARE(::kill(firstPid, SIGSTOP), 0);
            stopped = true;
        }
        // Waiting for the guard, the second start comes once the first is stopped there.
        if (!secondStarted && clock.elapsed() >= apartMs && (stopAtMs != kAtGuard || stopped)) {
            second.process().start(ProgramRun::program(), {});
            QVERIFY(second.process().waitForStarted(10000));
            secondStarted = true;
        }
        QVERIFY2(clock.elapsed() < 60000, "the first start never took its guard");
        QThread::usleep(500);
    }
    if (stopped) {
        QTest::qWait(stopForMs);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
    }

    // One of them ends, with code 0, and the other runs its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(first.process().state() == QProcess::NotRunning
                                 || second.process().state() == QProcess::NotRunning,
                             120000);
    ProgramRun& ended = first.process().state() == QProcess::NotRunning ? first : second;
    ProgramRun& stays = &ended == &first ? second : first;
    QCOMPARE(ended.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(ended.process().exitCode() == 0, qPrintable(ended.stderrText().right(2000)));
    QVERIFY2(ended.stderrText().contains(kNotifyLine), qPrintable(ended.stderrText().right(2000)));
    QTRY_VERIFY_WITH_TIMEOUT(stays.logText().count(kLoopLine) == 1, 120000);
    // And was asked to come to the front, once.
    QTRY_VERIFY_WITH_TIMEOUT(stays.logText().count(kAskedLine) == 1, 30000);
    QCOMPARE(stays.process().state(), QProcess::Running);
    QVERIFY2(stays.stderrText().contains(kAskedLine), qPrintable(stays.stderrText().right(2000)));
    QVERIFY(!ended.stderrText().contains(kLoopLine));
    QCOMPARE(stays.qmlComplaints(), QStringList());

    load.reset();
    stays.process().terminate();
    QVERIFY(stays.process().waitForFinished(60000));
    QCOMPARE(stays.process().exitCode(), 0);
}

// The guard held by a process that opens its server only after a while,
// as an instance held up in its start-up does: the start keeps asking,
// reaches it and ends.
void TestStartupTogether::holderThatAnswersLateIsReached()
{
    HeldGuard held(QStringLiteral("late"));
    QVERIFY2(held.memory.create(1), qPrintable(held.memory.errorString()));

    ProgramRun run(QStringLiteral("late"), held.env);
    run.process().start(ProgramRun::program(), {});
    QVERIFY(run.process().waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(run.stderrText().contains(kNotifyLine), 60000);
    QTest::qWait(1500);
    QCOMPARE(run.process().state(), QProcess::Running);

    QLocalServer server;
    QVERIFY(server.listen(held.runtime + QLatin1Char('/') + SingleInstanceGuard::defaultServerName()));
    const QByteArray bytes = waitForActivation(server, 10000);
    QVERIFY2(bytes.contains(SingleInstanceGuard::activationMessage()), bytes.constData());
    QVERIFY(run.process().waitForFinished(30000));
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY(!run.stderrText().contains(kLoopLine));
}

// Held by a live process that never answers, as a hung instance: the start
// asks for a few seconds, then ends with code 0 and says why on standard
// error (and in its log), instead of a second instance.
void TestStartupTogether::holderThatNeverAnswersEndsTheStart()
{
    HeldGuard held(QStringLiteral("hung"));
    QVERIFY2(held.memory.create(1), qPrintable(held.memory.errorString()));

    ProgramRun run(QStringLiteral("hung"), held.env);
    QElapsedTimer clock;
    clock.start();
    run.process().start(ProgramRun::program(), {});
    QVERIFY(run.process().waitForFinished(120000));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY(clock.elapsed() >= SingleInstanceGuard::kDefaultAnswerWaitMs);
    const QString reason = QStringLiteral("[SingleInstance] another instance holds");
    QVERIFY2(run.stderrText().contains(reason), qPrintable(run.stderrText().right(2000)));
    QVERIFY(run.stderrText().contains(QStringLiteral("this start ends")));
    QVERIFY(run.logText().contains(reason));
    QVERIFY(!run.logText().contains(kLoopLine));
}

TB_TEST_MAIN(TestStartupTogether)
#include "tst_startup_together.moc"
