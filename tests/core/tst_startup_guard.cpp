// The single-instance guard and the activation server: a second start reaches
// the first, a segment left by a killed instance is taken over, and only the
// activation message brings the window to the front.
#include "ActivationServer.h"
#include "SingleInstanceGuard.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QUuid>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

QString uniqueName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// Run as a child: take the segment and die without releasing it, as a crash would.
int holdSegmentAndDie(const char* key)
{
    QSharedMemory* memory = new QSharedMemory(QString::fromUtf8(key));
    if (!memory->create(1))
        return 2;
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

class TestStartupGuard : public QObject
{
    Q_OBJECT

private slots:
    void namesArePerUser();
    void firstInstanceAcquires();
    void secondStartNotifiesFirst();
    void staleSegmentIsRecovered();
    void releaseLetsNextStartAcquire();
    void activationMessage_data();
    void activationMessage();
    void activationRaisesMinimisedWindow();
    void serverWithoutWindowIgnoresConnections();
    void serverIsForThisUserOnly();
};

void TestStartupGuard::namesArePerUser()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString uid = QString::number(::getuid());
    QCOMPARE(SingleInstanceGuard::defaultKey(), QStringLiteral("KelvoToneBench2x2_") + uid);
    QCOMPARE(SingleInstanceGuard::defaultServerName(), QStringLiteral("KelvoToneBench2x2.ActivateServer_") + uid);
#else
    QCOMPARE(SingleInstanceGuard::defaultKey(), QStringLiteral("KelvoToneBench2x2"));
#endif
    QCOMPARE(SingleInstanceGuard::activationMessage(), QByteArray("ACTIVATE_MAIN_WINDOW"));
}

void TestStartupGuard::firstInstanceAcquires()
{
    SingleInstanceGuard guard(uniqueName("tbkey"), uniqueName("tbsrv"));
    QCOMPARE(guard.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    QVERIFY(guard.isHeld());
}

void TestStartupGuard::secondStartNotifiesFirst()
{
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    SingleInstanceGuard first(key, server);
    QCOMPARE(first.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    ActivationServer activation(server);
    QVERIFY(activation.start());
    QWindow window;
    activation.attachWindow(&window);
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    SingleInstanceGuard second(key, server);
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
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-segment"), key});
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);

    // The segment outlived its maker and nobody listens on the server.
    QSharedMemory probe(key);
    QVERIFY(!probe.create(1));

    SingleInstanceGuard guard(key, uniqueName("tbsrv"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(guard.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY(guard.isHeld());
}

void TestStartupGuard::releaseLetsNextStartAcquire()
{
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    SingleInstanceGuard first(key, server);
    QCOMPARE(first.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    first.release();
    QVERIFY(!first.isHeld());
    SingleInstanceGuard next(key, server);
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
    ActivationServer activation(server);
    QVERIFY(activation.start());
    QWindow window;
    activation.attachWindow(&window);
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    QLocalSocket socket;
    socket.connectToServer(server, QIODevice::WriteOnly);
    QVERIFY(socket.waitForConnected(3000));
    socket.write(bytes);
    socket.flush();
    socket.waitForBytesWritten(3000);
    // A marker connection that always activates, so the test waits for a
    // known event instead of a fixed time.
    SingleInstanceGuard marker(uniqueName("tbkey"), server);
    QVERIFY(marker.notifyRunningInstance());
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), activations + 1, 5000);
    QTest::qWait(50);
    QCOMPARE(received.count(), activations + 1);
}

void TestStartupGuard::activationRaisesMinimisedWindow()
{
    const QString server = uniqueName("tbsrv");
    ActivationServer activation(server);
    QVERIFY(activation.start());
    QWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    QTRY_COMPARE(window.visibility(), QWindow::Minimized);
    activation.attachWindow(&window);

    SingleInstanceGuard second(uniqueName("tbkey"), server);
    QVERIFY(second.notifyRunningInstance());
    QTRY_COMPARE_WITH_TIMEOUT(window.visibility(), QWindow::Windowed, 5000);
}

void TestStartupGuard::serverWithoutWindowIgnoresConnections()
{
    const QString key = uniqueName("tbkey");
    const QString server = uniqueName("tbsrv");
    SingleInstanceGuard first(key, server);
    QCOMPARE(first.acquire(), SingleInstanceGuard::Outcome::FirstInstance);
    ActivationServer activation(server);
    QVERIFY(activation.start());
    QSignalSpy received(&activation, &ActivationServer::activationReceived);

    // The connection is still made, so a second start ends as it should.
    SingleInstanceGuard second(key, server);
    QCOMPARE(second.acquire(), SingleInstanceGuard::Outcome::NotifiedRunning);
    QTest::qWait(100);
    QCOMPARE(received.count(), 0);
}

void TestStartupGuard::serverIsForThisUserOnly()
{
    ActivationServer activation(uniqueName("tbsrv"));
    QVERIFY(activation.start());
    const QFileInfo socket(activation.fullServerName());
    QVERIFY2(socket.exists(), qPrintable(activation.fullServerName()));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-segment") == 0)
        return holdSegmentAndDie(argv[2]);
    return tbtest::runIsolated<QApplication, TestStartupGuard>(argc, argv);
}

#include "tst_startup_guard.moc"
