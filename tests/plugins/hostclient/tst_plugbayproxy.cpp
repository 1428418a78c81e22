// The host process client's life cycle against the stand-in host program:
// start, connection, Ready, heartbeat, crashes and their attribution,
// restarts, stop, and who it agrees to talk to.
#include "LogCapture.h"
#include "PeerScript.h"
#include "ProxyTestSupport.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocalServer>
#include <QSignalSpy>

#include <csignal>


namespace {

// Keys are the plug-in's path and name joined by "|", as the client builds them from
// openVstPlugin("/plugins/crash.pbx", 0, "Crash").
const QString KeyCrash = QStringLiteral("/plugins/crash.pbx|Crash");
const QString KeyGain = QStringLiteral("/plugins/gain.pbx|Gain");

// The script keeps the messages of all hosts a test has started, so the pid tells a replacement's
// messages from its predecessor's. JSON numbers are doubles, which hold a pid exactly.
bool isMessageOf(const QJsonObject& e, int type, qint64 pid)
{
    return e.value("event").toString() == "message" && e.value("type").toInt() == type
        && qint64(e.value("pid").toDouble()) == pid;
}

} // namespace

// Each test runs a real child process and watches it from two sides: PeerScript receives what the
// peer reports, LogCapture and signal spies show what the client made of it. The peer reads its
// environment once at startup, so variables must be set before start(). Later changes of behaviour
// go through script commands.
class TestPlugbayProxy : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. A leftover peer variable or
    // crash file would otherwise change how the next host behaves or whom its end is blamed on.
    void init()
    {
        PeerScript::clearPeerEnv();
        clearCrashFiles();
    }

    void startsConnectsAndGetsReady()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        // The spies are connected before start(), so that first() is the first change of state and
        // not a later one.
        QSignalSpy running(&proxy, &PlugbayProxy::processStateChanged);
        QSignalSpy connected(&proxy, &PlugbayProxy::connectionStateChanged);
        LogCapture log;

        QVERIFY(proxy.start());
        QVERIFY(script.waitForEvent("started"));
        // The client's own log line is awaited, since the peer can only report that it sent Ready,
        // not that the client has handled it.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Received Ready signal from PlugbayProcess - host is ready."), kPeerWaitMs);
        QVERIFY(proxy.isConnected());
        QVERIFY(proxy.isProcessRunning());
        QCOMPARE(running.first().first().toBool(), true);
        QCOMPARE(connected.first().first().toBool(), true);

        // Started as the real host would be: server name, then our pid.
        const QJsonArray args = script.events("started").first().value("args").toArray();
        const QString ownPid = QString::number(QCoreApplication::applicationPid());
        QCOMPARE(args.size(), 2);
        QCOMPARE(args.at(1).toString(), ownPid);
        // The last part of the name is the time in milliseconds, which has 13 digits, as in
        // 1700000000123.
        QVERIFY(QRegularExpression("^Plugbay_" + ownPid + "_\\d{13}$").match(args.at(0).toString()).hasMatch());
        QCOMPARE(args.at(0).toString(), proxy.serverName());
        QCOMPARE(proxy.hostProcessId(), script.lastPeerPid());
        QVERIFY(log.contains("Connected to host, waiting for Ready signal..."));
    }

    void missingHostProgramIsReported()
    {
        PlugbayProxy proxy;
        proxy.setTiming(fastTiming());
        proxy.setHostProcessPath(QDir::tempPath() + "/no-such-host");
        LogCapture log;
        QSignalSpy running(&proxy, &PlugbayProxy::processStateChanged);
        // start() returns true even though the program does not exist; the failure shows in the
        // log and in the process state.
        QVERIFY(proxy.start());
        QVERIFY(log.contains("Host process not found:"));
        // A process state change may arrive through the event loop, so the test gives it time
        // before counting none.
        QTest::qWait(100);
        QVERIFY(!proxy.isProcessRunning());
        QCOMPARE(running.count(), 0);
    }

    void commandsWaitForReady()
    {
        PeerScript script;
        PeerScript::setPeerEnv(-1, 2000); // Ready only on command
        PlugbayProxy proxy;
        setUpProxy(proxy);
        proxy.setAudioDevices("In 1", 0, "Out 1");
        proxy.openVstPlugin("/plugins/a.pbx", 0, "A");
        proxy.openVstPlugin("/plugins/b.pbx", 1, "B");
        QTest::qWait(fastTiming().activeListCoalesce * 2); // the list goes out (into the queue) first
        proxy.startRecording();
        proxy.start();

        QVERIFY(script.waitForEvent("connected"));
        // A command let through too early would arrive shortly after the connection. The pause
        // gives it time to do so, as the empty lists below prove nothing without it.
        QTest::qWait(300);
        QVERIFY(script.messages(VstProtocol::ActiveVstList).isEmpty());
        QVERIFY(script.messages(VstProtocol::StartRecording).isEmpty());

        QVERIFY(script.command({{"cmd", "ready"}}));
        QVERIFY(script.waitForMessage(VstProtocol::StartRecording));
        // Messages are compared by position, because the host needs its devices before the plug-in
        // list and both before recording starts.
        const QList<int> types = script.messageTypes();
        const int devices = types.indexOf(VstProtocol::SetAudioDevices);
        const int list = types.indexOf(VstProtocol::ActiveVstList);
        const int recording = types.indexOf(VstProtocol::StartRecording);
        // indexOf() gives -1 for a missing type, which would pass the next comparison. With
        // devices at 0 or more, the two comparisons also prove that the list and the recording
        // command are there.
        QVERIFY(devices >= 0);
        QVERIFY(devices < list);
        QVERIFY(list < recording);
        // Two plug-ins were opened in quick succession, yet one list goes out, with sequence
        // number 1 and both keys.
        QCOMPARE(script.messages(VstProtocol::ActiveVstList).size(), 1);
        const QJsonObject listMessage = script.messages(VstProtocol::ActiveVstList).first();
        QCOMPARE(listMessage.value("payload").toObject().value("seq").toInt(), 1);
        QCOMPARE(listKeys(listMessage), (QStringList{"/plugins/a.pbx|A", "/plugins/b.pbx|B"}));
        const QJsonObject config = script.messages(VstProtocol::SetAudioDevices).first().value("payload").toObject();
        QCOMPARE(config.value("inputDevice").toString(), QStringLiteral("In 1"));
        // The test sets neither value; 48000 and 480 are the defaults of the device record.
        QCOMPARE(config.value("sampleRate").toInt(), 48000);
        QCOMPARE(config.value("bufferSize").toInt(), 480);

        // Held messages get fresh request ids, in the order they are sent.
        double lastId = 0;
        // Starting from 0 and comparing strictly means that neither a zero id nor a repeated one
        // passes.
        for (const QJsonObject& m : script.messages()) {
            const double id = m.value("requestId").toDouble();
            QVERIFY(id > lastId);
            lastId = id;
        }
    }

    void silentHostIsReplaced()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 50);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        proxy.setAudioDevices("In 1", 0, "Out 1");
        QSignalSpy crashed(&proxy, &PlugbayProxy::hostCrashed);
        QSignalSpy restarted(&proxy, &PlugbayProxy::hostRestarted);
        LogCapture log;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("host is ready"), kPeerWaitMs);
        const qint64 firstPid = script.lastPeerPid();
        // Beats keep a host alive well past the grace period.
        QTest::qWait(fastTiming().heartbeatGrace + 300);
        // Still one peer: beats every 50 ms have kept the first host from being replaced.
        QCOMPARE(script.peersStarted(), 1);

        // An interval of 0 stops the beats while the process and its connection stay up, so
        // silence is the only sign of trouble.
        QVERIFY(script.command({{"cmd", "heartbeat"}, {"ms", 0}}));
        QElapsedTimer silence;
        silence.start();
        // The peer's signal handler reports this event and then exits with 143, so it shows that
        // the client ended the host with SIGTERM.
        QVERIFY(script.waitForEvent("sigterm"));
        const qint64 replacedAfter = silence.elapsed();
        // Not at the first check after the beats stopped, but once the silence
        // lasted (the last beat may have come a little before the command).
        QVERIFY(replacedAfter >= fastTiming().heartbeatTimeout / 2);
        QVERIFY(script.waitForEvent("started", 2));
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, kPeerWaitMs);
        QVERIFY(script.lastPeerPid() != firstPid);
        QVERIFY(log.contains("Heartbeat timeout, restarting host process."));
        // The client ended this host itself, so the exit must not count as a crash, even though
        // its code is not 0.
        QCOMPARE(crashed.count(), 0);
        QVERIFY(!log.contains("Host crashed!"));
        // The new host gets the device configuration again.
        QVERIFY(script.waitFor([&](const QJsonObject& e) { return isMessageOf(e, VstProtocol::SetAudioDevices, script.lastPeerPid()); }));
    }

    void silentHostGetsTheGracePeriodAfterReady()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 0); // ready, but never a beat
        PlugbayProxy proxy;
        setUpProxy(proxy);
        proxy.start();
        QVERIFY(script.waitForEvent("readySent"));
        QElapsedTimer sinceReady;
        sinceReady.start();
        QVERIFY(script.waitForEvent("sigterm", 1, 15000));
        // The clock starts when the test sees the report, which can be a little after the client
        // handled Ready. The 200 ms allow for that.
        QVERIFY(sinceReady.elapsed() >= fastTiming().heartbeatGrace - 200);
        QVERIFY(script.waitForEvent("started", 2));
    }

    // The heartbeat watch begins with Ready. A host still busy starting up sends no beats and must
    // not be killed for it.
    void hostThatIsNeverReadyIsNotTimedOut()
    {
        PeerScript script;
        PeerScript::setPeerEnv(-1, 0);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        proxy.start();
        QVERIFY(script.waitForEvent("connected"));
        // Longer than grace period and time-out together, so a watch started at the connection
        // would have fired by now.
        QTest::qWait(fastTiming().heartbeatGrace + fastTiming().heartbeatTimeout + 300);
        QCOMPARE(script.peersStarted(), 1);
        QVERIFY(script.events("sigterm").isEmpty());
    }

    void crashAttribution_data()
    {
        QTest::addColumn<QString>("ending");     // "exit0", "exit1" or "abort"
        // Null and empty differ in these columns: null means that the file is not written at all.
        QTest::addColumn<QString>("txt");        // last_crash_plugin.txt, null = none
        QTest::addColumn<QString>("markerVst");  // "currentVst" of the marker, null = no marker
        QTest::addColumn<QString>("log");        // crash log text, null = none
        QTest::addColumn<bool>("blamed");        // hostCrashed emitted
        QTest::addColumn<QString>("blamedKey");
        QTest::addColumn<QStringList>("restored");

        const QStringList both{KeyCrash, KeyGain};
        const QStringList gainOnly{KeyGain};
        // Exit code 0 without crash files blames nobody, so the next host gets both plug-ins back.
        QTest::newRow("clean exit") << "exit0" << QString() << QString() << QString() << false << QString() << both;
        QTest::newRow("crash named by both files")
            << "abort" << KeyCrash << KeyCrash << "segfault in process" << true << KeyCrash << gainOnly;
        // The marker alone is enough to blame a plug-in. It is then left out of the next list, and
        // without a log file the reported text is empty.
        QTest::newRow("crash named by the marker only")
            << "abort" << QString() << KeyCrash << QString() << true << KeyCrash << gainOnly;
        // Exit code 1 is taken as the host giving up after a heartbeat time-out. The plug-in named
        // in the text file is therefore not blamed and stays in the list.
        QTest::newRow("exit 1 named only by the text file")
            << "exit1" << KeyCrash << QString() << QString() << false << QString() << both;
        // The text "(unknown)" counts as no name, so hostCrashed is not emitted despite the abort.
        QTest::newRow("unknown plug-in") << "abort" << "(unknown)" << QString() << QString() << false << QString()
                                         << both;
        // A fresh crash log is enough to report a crash, but with an empty key there is no plug-in
        // to leave out, so both are restored.
        QTest::newRow("crash log only") << "abort" << QString() << QString() << "stack trace" << true << QString()
                                        << both;
    }
    void crashAttribution()
    {
        QFETCH(QString, ending);
        QFETCH(QString, txt);
        QFETCH(QString, markerVst);
        QFETCH(QString, log);
        QFETCH(bool, blamed);
        QFETCH(QString, blamedKey);
        QFETCH(QStringList, restored);

        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        proxy.setAudioDevices("In 1", 0, "Out 1");
        proxy.openVstPlugin("/plugins/crash.pbx", 0, "Crash");
        proxy.openVstPlugin("/plugins/gain.pbx", 1, "Gain");
        QSignalSpy crashed(&proxy, &PlugbayProxy::hostCrashed);
        QSignalSpy restarted(&proxy, &PlugbayProxy::hostRestarted);
        LogCapture capture;
        proxy.start();
        QVERIFY(script.waitForMessage(VstProtocol::ActiveVstList));
        const qint64 firstPid = script.lastPeerPid();

        // The files have to be on disk before the process ends, because the client reads them when
        // it handles the exit. Hence this command is waited for, while the one that ends the peer
        // is not: a dead process cannot answer.
        QJsonObject files{{"cmd", "crashFiles"}};
        if (!txt.isNull())
            files.insert("txt", txt);
        if (!markerVst.isNull())
            files.insert("marker", QJsonObject{{"currentVst", markerVst}, {"currentStage", "process"}, {"other", 7}});
        if (!log.isNull())
            files.insert("log", log);
        QVERIFY(script.command(files));
        if (ending == "abort")
            script.commandNoWait({{"cmd", "abort"}});
        else
            script.commandNoWait({{"cmd", "exit"}, {"code", ending == "exit1" ? 1 : 0}});

        QVERIFY(script.waitForEvent("started", 2));
        const qint64 secondPid = script.lastPeerPid();
        QVERIFY(secondPid != firstPid);
        // Waiting for any active list would be met by the first host's, so the second pid is part
        // of the condition.
        QVERIFY(script.waitFor([&](const QJsonObject& e) { return isMessageOf(e, VstProtocol::ActiveVstList, secondPid); }));
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, 5000);

        // Counted after the restart, when the exit has been dealt with. For the unblamed rows, an
        // earlier count of 0 could simply be too soon.
        QCOMPARE(crashed.count(), blamed ? 1 : 0);
        if (blamed) {
            QCOMPARE(crashed.first().at(0).toString(), blamedKey);
            QCOMPARE(crashed.first().at(1).toString(), log.isNull() ? QString("") : log);
        }
        // Lists of both hosts are in the record. The loop keeps the last one sent to the second
        // host, which is the state it ends up with.
        QJsonObject restoredList;
        for (const QJsonObject& e : script.messages(VstProtocol::ActiveVstList))
            if (qint64(e.value("pid").toDouble()) == secondPid)
                restoredList = e;
        QCOMPARE(listKeys(restoredList), restored);
        QCOMPARE(QFileInfo::exists(crashFiles().lastCrashPluginPath()), false); // read once, then deleted

        // The marker must exist with both members even in rows that wrote none, since the client
        // creates it when the host ends.
        const QJsonObject marker = readMarker();
        QVERIFY(marker.contains("currentVst"));
        QVERIFY(marker.contains("currentStage"));
        if (!markerVst.isNull()) {
            // Emptied only when it named the plug-in blamed; the rest is kept.
            QCOMPARE(marker.value("currentVst").toString(), blamedKey == markerVst ? QString("") : markerVst);
            QCOMPARE(marker.value("currentStage").toString(), QStringLiteral("process"));
            QCOMPARE(marker.value("other").toInt(), 7);
        } else {
            QCOMPARE(marker.value("currentVst").toString(), QString(""));
        }
        if (ending == "exit1")
            QVERIFY(capture.contains("Host heartbeat timeout, skip marking plugin:"));
        // This covers the two rows with an abnormal end and nobody to blame, exit 1 and
        // "(unknown)"; a clean exit does not have to log it.
        if (!blamed && ending != "exit0")
            QVERIFY(capture.contains("Host exited abnormally, exitCode:"));
    }

    void oldCrashLogIsNotReportedAgain()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        QSignalSpy crashed(&proxy, &PlugbayProxy::hostCrashed);
        LogCapture log;
        proxy.start();
        QVERIFY(script.waitForEvent("connected"));
        QVERIFY(script.command({{"cmd", "crashFiles"}, {"log", "first crash"}}));
        // The first host leaves a log and aborts, which is reported once with its text. Nothing in
        // this test removes that log before the next host ends.
        script.commandNoWait({{"cmd", "abort"}});
        QTRY_COMPARE_WITH_TIMEOUT(crashed.count(), 1, 10000);
        QCOMPARE(crashed.first().at(1).toString(), QStringLiteral("first crash"));

        QVERIFY(script.waitForEvent("connected", 2));
        // Code 3 is an abnormal exit with no new crash files, so only the old log could make the
        // client report a crash again.
        script.commandNoWait({{"cmd", "exit"}, {"code", 3}});
        // By the time a third host is connected, the second one's exit has been handled, so the
        // count below is final.
        QVERIFY(script.waitForEvent("connected", 3));
        QCOMPARE(crashed.count(), 1);
        QVERIFY(log.contains("Host exited abnormally, exitCode: 3"));
    }

    // Three ways to get a restart scheduled: the host ends by itself, the caller asks for it, or
    // the heartbeat watch decides on it.
    void stopCancelsPendingRestart_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("host exited") << "exit";
        QTest::newRow("restart() called") << "restart";
        QTest::newRow("host went silent") << "silence";
    }
    void stopCancelsPendingRestart()
    {
        QFETCH(QString, trigger);
        PeerScript script;
        PeerScript::setPeerEnv(0, 50);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        PlugbayProxy::Timing t = fastTiming();
        // Delays of 300 ms leave a gap between the end of one host and the start of the next, in
        // which stop() can be called.
        t.restartAfterExit = 300;
        t.startAfterRestart = 300;
        proxy.setTiming(t);
        LogCapture log;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("host is ready"), kPeerWaitMs);

        if (trigger == "exit")
            script.commandNoWait({{"cmd", "exit"}, {"code", 0}});
        else if (trigger == "restart")
            proxy.restart();
        else
            script.commandNoWait({{"cmd", "heartbeat"}, {"ms", 0}});
        // stop() has to come after the old process is gone and before the next one starts. Called
        // earlier, it would stop a running host instead of cancelling a pending start.
        QTRY_VERIFY_WITH_TIMEOUT(!proxy.isProcessRunning(), 10000);
        proxy.stop();

        // Both delays together are 600 ms, so a start that was not cancelled would have happened
        // within 700 ms.
        QTest::qWait(700);
        QCOMPARE(script.peersStarted(), 1);
        QVERIFY(!proxy.isProcessRunning());
        QVERIFY(!proxy.isConnected());
    }

    void stopShutsTheHostDownWithoutRestart()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        QSignalSpy crashed(&proxy, &PlugbayProxy::hostCrashed);
        LogCapture log;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("host is ready"), kPeerWaitMs);
        // Emptied so that the first line captured is the first thing stop() does.
        log.clear();
        proxy.stop();
        // The host is killed right after; what counts is that Shutdown was
        // written to it first.
        const QStringList lines = log.lines();
        QVERIFY(!lines.isEmpty());
        // The space after the 2 matters: without it, a type such as 20 would match too.
        QVERIFY(lines.first().contains("sendMessage: Sending command type: 2 "));
        // Time for a restart, wrongly scheduled by the exit, to show up as a second peer.
        QTest::qWait(300);
        QCOMPARE(script.peersStarted(), 1);
        QCOMPARE(crashed.count(), 0);
        QVERIFY(!proxy.isProcessRunning());
        QVERIFY(log.contains("Stopped"));
    }

    void hostsExitRestartsExactlyOnce()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        LogCapture log;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("host is ready"), kPeerWaitMs);
        // The socket's disconnect and the process's end both schedule the
        // next host; only one may come.
        script.commandNoWait({{"cmd", "exit"}, {"code", 0}});
        QVERIFY(script.waitForEvent("connected", 2));
        // The second host is already up. If the other trigger had scheduled a start as well, a
        // third peer would appear in this time.
        QTest::qWait(500);
        QCOMPARE(script.peersStarted(), 2);
        QVERIFY(proxy.isConnected());
    }

    void foreignListenerIsRefused()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        // The peer starts but leaves its server name free, so the test can take it before the real
        // host does.
        qputenv("PLUGBAY_PEER_NO_LISTEN", "1");
        PlugbayProxy proxy;
        setUpProxy(proxy);
        QSignalSpy connected(&proxy, &PlugbayProxy::connectionStateChanged);
        LogCapture log;
        proxy.start();
        QVERIFY(script.waitForEvent("notListening"));

        // Somebody other than the started host takes the name first.
        QLocalServer impostor;
        // The listener belongs to the test process and not to the host the client started, which
        // is what the client has to notice.
        QVERIFY(impostor.listen(script.events("notListening").first().value("name").toString()));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Refusing host connection:"), 10000);
        QTest::qWait(200);
        // The signal must not be emitted even for a moment, as callers would take it for a working
        // host.
        QCOMPARE(connected.count(), 0);
        QVERIFY(!proxy.isConnected());
    }

    void refusedPeerIsClosedAndRetriedAtOnce()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        qputenv("PLUGBAY_PEER_NO_LISTEN", "1");
        PlugbayProxy proxy;
        setUpProxy(proxy);
        // Far longer than the test waits: only a retry that does not wait for
        // the connect time-out can reach the real host in time.
        PlugbayProxy::Timing t = fastTiming();
        t.connectTimeout = 60000;
        proxy.setTiming(t);
        LogCapture log;
        proxy.start();
        QVERIFY(script.waitForEvent("notListening"));

        QLocalServer impostor;
        QVERIFY(impostor.listen(script.events("notListening").first().value("name").toString()));
        // The client's attempt has reached the impostor, so the refusal below concerns a
        // connection that was really made.
        QTRY_VERIFY_WITH_TIMEOUT(impostor.hasPendingConnections(), 10000);
        // The socket is a child of the impostor and stays valid after close(), until the server
        // object is destroyed.
        QLocalSocket* refused = impostor.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Refusing host connection:"), 10000);
        // The refused connection is closed by the client, not left open.
        QTRY_COMPARE_WITH_TIMEOUT(refused->state(), QLocalSocket::UnconnectedState, 5000);

        // The name goes to the host the client started.
        impostor.close();
        // The order matters: the impostor must give up the name before the peer can listen on it.
        QVERIFY(script.command({{"cmd", "listen"}}));
        QTRY_VERIFY_WITH_TIMEOUT(proxy.isConnected(), 15000);
        QVERIFY(script.waitForEvent("connected"));
        // The retry reached the host that was already running; a refused connection is no reason
        // to start another one.
        QCOMPARE(script.peersStarted(), 1);
    }

    void deviceSettingsGoOncePerHost()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        LogCapture log;
        // Set before any host runs, and changed again: the host gets the last one, once.
        proxy.setAudioDevices("In 1", 0, "Out 1");
        proxy.setAudioDevices("In 2", 0, "Out 1");
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("host is ready"), kPeerWaitMs);
        const qint64 first = script.lastPeerPid();
        // A command sent after Ready marks the end of what Ready sent.
        proxy.startRecording();
        // Messages arrive in the order they were sent, so once this one is in, any settings sent
        // on Ready have been recorded and can be counted.
        QVERIFY(script.waitFor([&](const QJsonObject& e) { return isMessageOf(e, VstProtocol::StartRecording, first); }));
        // Filtering by pid lets the same check serve both hosts, as the script's record is not
        // cleared between them.
        auto settingsFor = [&](qint64 pid) {
            QList<QJsonObject> found;
            for (const QJsonObject& m : script.messages(VstProtocol::SetAudioDevices)) {
                if (qint64(m.value("pid").toDouble()) == pid)
                    found << m;
            }
            return found;
        };
        QCOMPARE(settingsFor(first).size(), 1);
        QCOMPARE(settingsFor(first).first().value("payload").toObject().value("inputDevice").toString(),
                 QStringLiteral("In 2"));

        // A new host after the first one ended gets them once as well.
        script.commandNoWait({{"cmd", "exit"}, {"code", 0}});
        QVERIFY(script.waitForEvent("connected", 2));
        // Two such lines mean that the second host is ready too; a plain contains() would be met
        // by the first host's line.
        QTRY_COMPARE_WITH_TIMEOUT(log.count("host is ready"), 2, 10000);
        const qint64 second = script.lastPeerPid();
        QVERIFY(second != first);
        proxy.startRecording();
        QVERIFY(script.waitFor([&](const QJsonObject& e) { return isMessageOf(e, VstProtocol::StartRecording, second); }));
        QCOMPARE(settingsFor(second).size(), 1);
        // Checked again so that settings sent late to the first host do not go unnoticed.
        QCOMPARE(settingsFor(first).size(), 1);
    }

    void killedHostsSocketIsRemoved()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        LogCapture log;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("host is ready"), kPeerWaitMs);
        // On Unix, QLocalServer puts a plain name into the temporary directory. The path is kept
        // now, because serverName() gives another name once the next host has started.
        const QString socketFile = QDir::tempPath() + QLatin1Char('/') + proxy.serverName();
        QVERIFY2(QFileInfo::exists(socketFile), qPrintable(socketFile));

        // Killed, the host cannot remove its server's socket file itself.
        QCOMPARE(::kill(pid_t(proxy.hostProcessId()), SIGKILL), 0);
        QVERIFY(script.waitForEvent("connected", 2));
        // The removal may come a little after the new connection, so it is waited for rather than
        // checked once.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socketFile), 5000);
        // The new host's own socket is there.
        QVERIFY(QFileInfo::exists(QDir::tempPath() + QLatin1Char('/') + proxy.serverName()));
    }

    void connectRetriesBackOffThenWait()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        // The peer binds the socket file without accepting connections, so each attempt runs into
        // the time-out while the process itself is healthy.
        qputenv("PLUGBAY_PEER_REFUSE", "1");
        PlugbayProxy proxy;
        setUpProxy(proxy);
        PlugbayProxy::Timing t = fastTiming();
        t.connectTimeout = 100;
        proxy.setTiming(t);
        LogCapture log;
        proxy.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("[ToneBenchPlugbayProxy] Max connect retries reached, waiting for host "
                                              "to recover"),
                                 kPeerWaitMs);
        // The delay doubles from 50 ms and stops growing at 200 ms: 50, 100, 200, 200, 200. Each
        // line must appear exactly once.
        const QStringList expected{"retrying connect in 50 ms (retry 1 / 5 )", "retrying connect in 100 ms (retry 2 / 5 )",
                                   "retrying connect in 200 ms (retry 3 / 5 )", "retrying connect in 200 ms (retry 4 / 5 )",
                                   "retrying connect in 200 ms (retry 5 / 5 )"};
        for (const QString& line : expected)
            QVERIFY2(log.count(line) == 1, qPrintable(line));
        // The first attempt and its five retries make six time-outs.
        QCOMPARE(log.count("Connect timeout (attempt"), 6);
        // Running out of retries neither kills the host nor starts another one.
        QVERIFY(proxy.isProcessRunning());
        QCOMPARE(script.peersStarted(), 1);
    }

    void markerIsCreatedWithEmptyMembers()
    {
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        PlugbayProxy proxy;
        setUpProxy(proxy);
        proxy.start();
        QVERIFY(script.waitForEvent("connected"));
        // The marker is absent while the first host runs, since init() removed it and the client
        // creates it when a host ends.
        QVERIFY(!QFileInfo::exists(crashFiles().markerPath()));
        script.commandNoWait({{"cmd", "exit"}, {"code", 0}});
        QVERIFY(script.waitForEvent("connected", 2));
        const QJsonObject marker = readMarker();
        // The whole object is compared, so an additional member fails the test as much as a
        // missing one.
        QCOMPARE(marker, (QJsonObject{{"currentVst", ""}, {"currentStage", ""}}));
    }
};

TB_TEST_MAIN(TestPlugbayProxy)
#include "tst_plugbayproxy.moc"
