// The single-instance guard and the activation server: a second start reaches
// the first, a segment left by a killed instance is taken over, an instance
// that holds the segment but does not answer yet is asked again for a while
// and a start that gets no answer ends, a start that came before the window
// is answered once it exists, the names
// live in a folder only this user reaches, and only the activation message
// brings the window to the front.
#include "ActivationServer.h"
#include "ActivationWait.h"
#include "LogCapture.h"
#include "RuntimeFolder.h"
#include "SingleInstanceGuard.h"
#include "TestMain.h"

#include <QDir>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QSignalSpy>
#include <QUuid>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString uniqueName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// The test's own XDG_RUNTIME_DIR (TestMain makes it 0700).
QString privateFolder()
{
    return RuntimeFolder::locate().path;
}

QString nativeKey(const QString& key)
{
    return privateFolder() + QLatin1Char('/') + key;
}

QString serverPath(const QString& name)
{
    return privateFolder() + QLatin1Char('/') + name;
}

// Run as a child: take the segment, say so, and after a while either open
// the activation server and wait for the message ("listen"), die without
// releasing the segment ("die"), or keep it, answering nobody, until the
// parent closes our standard input ("never"): an instance that is still
// starting, one killed while starting, and a hung one.
int holdSegmentThen(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray then = argv[2];
    const int afterMs = std::atoi(argv[3]);
    QSharedMemory memory;
    memory.setNativeKey(QString::fromUtf8(argv[4]));
    if (!memory.create(1))
        return 2;
    std::puts("held");
    std::fflush(stdout);
    if (then == "never") {
        char buffer[16];
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    QThread::msleep(static_cast<unsigned long>(afterMs));
    if (then == "die")
        std::_Exit(0); // no destructor: the segment stays behind
    QLocalServer server;
    if (!server.listen(QString::fromUtf8(argv[5])))
        return 3;
    const QByteArray bytes = waitForActivation(server, 10000);
    std::puts(bytes.contains(SingleInstanceGuard::activationMessage()) ? "activated" : "silent");
    std::fflush(stdout);
    return 0;
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value, bool unset = false)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (unset)
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestStartupGuard : public QObject
{
    Q_OBJECT

private slots:
    void namesLiveInThePrivateFolder();
    void runtimeFolder_data();
    void runtimeFolder();
    void firstInstanceAcquires();
    void secondStartNotifiesFirst();
    void staleSegmentIsRecovered();
    void holderThatDoesNotAnswerYet_data();
    void holderThatDoesNotAnswerYet();
    void noPrivateFolderLetsTheStartGoOn();
    void releaseLetsNextStartAcquire();
    void activationMessage_data();
    void activationMessage();
    void activationRaisesMinimisedWindow();
    void serverWithoutWindowIgnoresConnections();
    void connectionBeforeTheWindowIsAnsweredWhenItComes();
    void serverIsForThisUserOnly();
};

void TestStartupGuard::namesLiveInThePrivateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    SingleInstanceGuard guard;
    QCOMPARE(guard.folder(), runtime);
    QCOMPARE(guard.keyPath(), runtime + QStringLiteral("/KelvoToneBench2x2"));
    QCOMPARE(guard.serverPath(), runtime + QStringLiteral("/KelvoToneBench2x2.ActivateServer"));
    QCOMPARE(SingleInstanceGuard::activationMessage(), QByteArray("ACTIVATE_MAIN_WINDOW"));

    // Nothing of the guard appears in the shared temporary folder.
    QCOMPARE(guard.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    QVERIFY(QFileInfo::exists(guard.keyPath()));
    QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                 .filter(QStringLiteral("KelvoToneBench2x2")),
             QStringList());
    guard.release();
    QVERIFY(!QFileInfo::exists(guard.keyPath()));
}

void TestStartupGuard::runtimeFolder_data()
{
    QTest::addColumn<QString>("runtime");  // how XDG_RUNTIME_DIR is set up
    QTest::addColumn<QString>("fallback"); // how tonebench-<uid> in TMPDIR is set up beforehand
    QTest::addColumn<QString>("expected"); // "runtime", "fallback" or "none"
    QTest::addColumn<QString>("problem");  // part of the reason when none

    QTest::newRow("private runtime folder") << "private" << "absent" << "runtime" << "";
    QTest::newRow("runtime folder others may enter") << "mode 0755" << "absent" << "fallback" << "";
    QTest::newRow("runtime folder is a link") << "link" << "absent" << "fallback" << "";
    QTest::newRow("runtime folder missing") << "missing" << "absent" << "fallback" << "";
    QTest::newRow("runtime folder relative") << "relative" << "absent" << "fallback" << "";
    QTest::newRow("runtime folder unset") << "unset" << "absent" << "fallback" << "";
    QTest::newRow("fallback made earlier") << "unset" << "private" << "fallback" << "";
    QTest::newRow("fallback others may write") << "unset" << "mode 0777" << "none" << "has mode 0777";
    QTest::newRow("fallback is a link") << "unset" << "link" << "none" << "is a symbolic link";
    QTest::newRow("fallback is a file") << "unset" << "file" << "none" << "is not a directory";
    QTest::newRow("fallback of another user") << "unset" << "other user" << "none" << "belongs to uid 65534";
}

void TestStartupGuard::runtimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QFETCH(QString, problem);
    if (fallback == QLatin1String("other user") && ::geteuid() != 0)
        QSKIP("handing a folder to another user needs root");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString tmp = base.path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));
    const QString elsewhere = base.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);

    const QString runtimePath = base.path() + QStringLiteral("/xdg");
    QByteArray runtimeValue = QFile::encodeName(runtimePath);
    if (runtime == QLatin1String("private") || runtime == QLatin1String("mode 0755")) {
        QVERIFY(QDir().mkpath(runtimePath));
        QVERIFY(::chmod(QFile::encodeName(runtimePath).constData(),
                        runtime == QLatin1String("private") ? 0700 : 0755) == 0);
    } else if (runtime == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, runtimePath));
    } else if (runtime == QLatin1String("relative")) {
        runtimeValue = "run/user";
    }
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtimeValue, runtime == QLatin1String("unset"));
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp));

    const QString fallbackPath = RuntimeFolder::fallbackPath(tmp);
    const QByteArray fallbackNative = QFile::encodeName(fallbackPath);
    if (fallback == QLatin1String("private")) {
        QVERIFY(::mkdir(fallbackNative.constData(), 0700) == 0);
    } else if (fallback == QLatin1String("mode 0777")) {
        QVERIFY(::mkdir(fallbackNative.constData(), 0700) == 0);
        QVERIFY(::chmod(fallbackNative.constData(), 0777) == 0);
    } else if (fallback == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, fallbackPath));
    } else if (fallback == QLatin1String("file")) {
        QFile file(fallbackPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (fallback == QLatin1String("other user")) {
        QVERIFY(::mkdir(fallbackNative.constData(), 0700) == 0);
        QVERIFY(::chown(fallbackNative.constData(), 65534, 65534) == 0);
    }

    const RuntimeFolder::Result result = RuntimeFolder::locate();
    if (expected == QLatin1String("runtime")) {
        QCOMPARE(result.path, runtimePath);
    } else if (expected == QLatin1String("fallback")) {
        QCOMPARE(result.path, fallbackPath);
        QCOMPARE(modeOf(fallbackPath), mode_t(0700));
        QVERIFY(RuntimeFolder::isPrivate(result.path));
    } else {
        QVERIFY2(result.path.isEmpty(), qPrintable(result.path));
        QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
        // What another user left there is not changed.
        if (fallback == QLatin1String("mode 0777"))
            QCOMPARE(modeOf(fallbackPath), mode_t(0777));
    }
    // The link's target is never made the folder, whatever the link says.
    QVERIFY(result.path != elsewhere);
}

void TestStartupGuard::firstInstanceAcquires()
{
    SingleInstanceGuard guard(privateFolder(), uniqueName("tbkey"), uniqueName("tbsrv"));
    QCOMPARE(guard.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    QVERIFY(guard.isHeld());
}

void TestStartupGuard::secondStartNotifiesFirst()
{
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    SingleInstanceGuard first(privateFolder(), key, server);
    QCOMPARE(first.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    ActivationServer activation(first.serverPath());
    QVERIFY(activation.start());
    QWindow window;
    activation.attachWindow(&window);
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    SingleInstanceGuard second(privateFolder(), key, server);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(second.acquire(), SingleInstanceGuard::Outcome::NotifiedRunning);
    QVERIFY2(timer.elapsed() < 700, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!second.isHeld());
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
}

void TestStartupGuard::staleSegmentIsRecovered()
{
    const QString key = uniqueName("tbkey");
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--hold-segment-then"), QStringLiteral("die"), QStringLiteral("0"), nativeKey(key),
                  serverPath(uniqueName("tbsrv"))});
    // Its start under the sanitizers takes many seconds on a busy machine.
    QVERIFY(holder.waitForFinished(60000));
    QCOMPARE(holder.exitCode(), 0);

    // The segment outlived its maker and nobody listens on the server.
    QSharedMemory probe;
    probe.setNativeKey(nativeKey(key));
    QVERIFY(!probe.create(1));

    SingleInstanceGuard guard(privateFolder(), key, uniqueName("tbsrv"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(guard.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(guard.isHeld());
}

void TestStartupGuard::holderThatDoesNotAnswerYet_data()
{
    QTest::addColumn<QString>("then");   // what the holder does after afterMs
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<SingleInstanceGuard::Outcome>("outcome");
    // How long the start asks: where the holder's move ends it, as long as a
    // busy machine may take to let the holder make that move.
    QTest::addColumn<int>("answerWaitMs");

    // Still between its guard and its server: asked again until it answers.
    QTest::newRow("opens its server later") << "listen" << 1500 << SingleInstanceGuard::Outcome::NotifiedRunning
                                            << 60000;
    // Killed before it answered: its segment is taken over.
    QTest::newRow("dies while asked") << "die" << 800 << SingleInstanceGuard::Outcome::FirstInstance << 60000;
    // Hung: the start ends rather than open a second instance.
    QTest::newRow("never answers") << "never" << 0 << SingleInstanceGuard::Outcome::Unreachable << 3000;
}

void TestStartupGuard::holderThatDoesNotAnswerYet()
{
    QFETCH(QString, then);
    QFETCH(int, afterMs);
    QFETCH(SingleInstanceGuard::Outcome, outcome);
    QFETCH(int, answerWaitMs);
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-segment-then"), then,
                                                           QString::number(afterMs), nativeKey(key),
                                                           serverPath(server)});
    QVERIFY(holder.waitForReadyRead(60000));  // its start, as above
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    LogCapture log;
    SingleInstanceGuard guard(privateFolder(), key, server);
    guard.setAnswerWait(answerWaitMs);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(guard.acquire(), outcome);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(log.contains(QStringLiteral("Another instance is already running. Attempting to notify it...")));

    switch (outcome) {
    case SingleInstanceGuard::Outcome::NotifiedRunning:
        QVERIFY(!guard.isHeld());
        QVERIFY2(elapsed < answerWaitMs, qPrintable(QString::number(elapsed)));
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        QCOMPARE(holder.readAll().trimmed(), QByteArray("activated"));
        break;
    case SingleInstanceGuard::Outcome::FirstInstance:
        QVERIFY(guard.isHeld());
        QVERIFY2(elapsed < answerWaitMs, qPrintable(QString::number(elapsed)));
        break;
    default:
        // It asked for the whole wait, then said why it ends.
        QVERIFY(!guard.isHeld());
        QVERIFY2(elapsed >= answerWaitMs, qPrintable(QString::number(elapsed)));
        QVERIFY(log.contains(nativeKey(key)));
        QVERIFY(log.contains(QStringLiteral("has not answered for 3.")));
        QVERIFY(log.contains(QStringLiteral("this start ends")));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        break;
    }
}

void TestStartupGuard::noPrivateFolderLetsTheStartGoOn()
{
    LogCapture log;
    SingleInstanceGuard guard(QString(), uniqueName("tbkey"), uniqueName("tbsrv"), QStringLiteral("the folder is odd"));
    QVERIFY(!guard.hasFolder());
    QCOMPARE(guard.acquire(), SingleInstanceGuard::Outcome::Unguarded);
    QVERIFY(!guard.notifyRunningInstance());
    QVERIFY(log.contains(QStringLiteral("no private folder for the single-instance guard (the folder is odd)")));
}

void TestStartupGuard::releaseLetsNextStartAcquire()
{
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    SingleInstanceGuard first(privateFolder(), key, server);
    QCOMPARE(first.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    first.release();
    QVERIFY(!first.isHeld());
    SingleInstanceGuard next(privateFolder(), key, server);
    QCOMPARE(next.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
}

void TestStartupGuard::activationMessage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("activations");
    QTest::newRow("exact") << QByteArray("ACTIVATE_MAIN_WINDOW") << 1;
    QTest::newRow("surrounded") << QByteArray("xxACTIVATE_MAIN_WINDOWyy") << 1;
    QTest::newRow("prefix only") << QByteArray("ACTIVATE") << 0;
    QTest::newRow("other bytes") << QByteArray("HELLO") << 0;
    QTest::newRow("lower case") << QByteArray("activate_main_window") << 0;
}

void TestStartupGuard::activationMessage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, activations);
    const QString server = uniqueName("tbsrv");
    ActivationServer activation(serverPath(server));
    QVERIFY(activation.start());
    QWindow window;
    activation.attachWindow(&window);
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    QLocalSocket socket;
    socket.connectToServer(serverPath(server), QIODevice::WriteOnly);
    QVERIFY(socket.waitForConnected(3000));
    socket.write(bytes);
    socket.flush();
    socket.waitForBytesWritten(3000);
    // A marker connection that always activates, so the test waits for a
    // known event instead of a fixed time.
    SingleInstanceGuard marker(privateFolder(), uniqueName("tbkey"), server);
    QVERIFY(marker.notifyRunningInstance());
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), activations + 1, 5000);
    QTest::qWait(50);
    QCOMPARE(received.count(), activations + 1);
}

void TestStartupGuard::activationRaisesMinimisedWindow()
{
    const QString server = uniqueName("tbsrv");
    ActivationServer activation(serverPath(server));
    QVERIFY(activation.start());
    QWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QTRY_COMPARE(window.visibility(), QWindow::Minimized);
    activation.attachWindow(&window);

    SingleInstanceGuard second(privateFolder(), uniqueName("tbkey"), server);
    QVERIFY(second.notifyRunningInstance());
    QTRY_COMPARE_WITH_TIMEOUT(window.visibility(), QWindow::Windowed, 5000);
}

void TestStartupGuard::serverWithoutWindowIgnoresConnections()
{
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    SingleInstanceGuard first(privateFolder(), key, server);
    QCOMPARE(first.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    ActivationServer activation(serverPath(server));
    QVERIFY(activation.start());
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    // The connection is still made, so a second start ends as it should.
    SingleInstanceGuard second(privateFolder(), key, server);
    QCOMPARE(second.acquire(), SingleInstanceGuard::Outcome::NotifiedRunning);
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
}

void TestStartupGuard::connectionBeforeTheWindowIsAnsweredWhenItComes()
{
    const QString server = uniqueName("tbsrv");
    ActivationServer activation(serverPath(server));
    QVERIFY(activation.start());
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    // A second start while this one has no window yet: the server takes the
    // connection in, and its bytes, with nobody to hand them to.
    SingleInstanceGuard second(privateFolder(), uniqueName("tbkey"), server);
    QVERIFY(second.notifyRunningInstance());
    QTRY_VERIFY_WITH_TIMEOUT(activation.hasPendingConnections(), 5000);
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);

    QWindow window;
    activation.attachWindow(&window);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QTest::qWait(50);
    QCOMPARE(received.count(), 1);
}

void TestStartupGuard::serverIsForThisUserOnly()
{
    ActivationServer activation(serverPath(uniqueName("tbsrv")));
    QVERIFY(activation.start());
    const QFileInfo socket(activation.fullServerName());
    QVERIFY2(socket.exists(), qPrintable(activation.fullServerName()));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--hold-segment-then") == 0)
        return holdSegmentThen(argc, argv);
    return tbtest::runIsolated<QApplication, TestStartupGuard>(argc, argv);
}

#include "tst_startup_guard.moc"
