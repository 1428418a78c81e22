// What the host process client sends (active list, devices, editors,
// recording) and what it makes of the host's reports.
#include "LogCapture.h"
#include "PeerScript.h"
#include "ProxyTestSupport.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QMetaMethod>
#include <QSignalSpy>

#include <memory>

namespace {

// Keys have the form path|name, and the tests open plug-ins with exactly these paths and names, so
// what the proxy sends can be compared key by key. They are in ascending order, as the sorted key
// lists in the expectations need.
const QString KeyA = QStringLiteral("/plugins/a.pbx|A");
const QString KeyB = QStringLiteral("/plugins/b.pbx|B");
const QString KeyC = QStringLiteral("/plugins/c.pbx|C");

// A missing payload or number reads as 0, which no test takes for a real list, because the first
// list of a proxy is expected to carry 1.
int listSeq(const QJsonObject& listMessage)
{
    return listMessage.value("payload").toObject().value("seq").toInt();
}

// A proxy connected to a ready peer.
struct ReadyProxy {
    // Members are destroyed in reverse order: the log capture goes first, then the proxy, and the
    // script outlives the proxy that talks to its peer.
    PeerScript script;
    PlugbayProxy proxy;
    LogCapture log;

    // The peer's settings must be in place before start() launches it, so they are made here and
    // not in startAndWaitReady(). Tests pass 0 for a peer that reports ready by itself and -1 for
    // one that holds back until it gets the "ready" command. With an empty editorSize the peer
    // leaves editor requests unanswered.
    explicit ReadyProxy(int readyMs = 0, const QByteArray& editorSize = QByteArray())
    {
        PeerScript::setPeerEnv(readyMs, 2000, editorSize);
        setUpProxy(proxy);
        // The peer beats every two seconds, past the shrunk heartbeat
        // time-out: once a busy machine stretches a test beyond the grace
        // after Ready, its host would be replaced in the middle of the
        // commands under test. The heartbeat's watch is the life-cycle test's.
        proxy.setHeartbeatEnabled(false);
    }
    // Waits on both sides: the peer's event shows only that the connection is up, while the log
    // line shows that the proxy has taken in the host's Ready. Going on after the first alone
    // would let a test's commands land in the queue, or be ignored in the case of an editor
    // request.
    bool startAndWaitReady()
    {
        proxy.start();
        return script.waitForEvent("connected") && waitUntil([this] { return log.contains("host is ready"); });
    }
    // Polls every 5 ms. The condition is tested before the deadline, so one that already holds
    // succeeds even with a time-out of 0. qWait keeps the event loop running, without which the
    // proxy's timers and socket would make no progress and the condition might never come true.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kPeerWaitMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
};

} // namespace

// Each test builds its own proxy and peer process, drives the proxy through its public calls and
// judges it by three things: the messages the peer recorded, the proxy's log lines and its
// signals. To prove that something was not sent, a test either waits several timer periods or
// sends a later message as a marker, relying on messages arriving in the order they were sent.
class TestPlugbayProxyCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so a peer
    // setting such as an editor size, or a crash file left by one run, cannot leak into the next.
    void init()
    {
        PeerScript::clearPeerEnv();
        clearCrashFiles();
    }

    void burstOfChangesGoesOutAsOneList()
    {
        ReadyProxy f;
        QVERIFY(f.startAndWaitReady());
        f.proxy.openVstPlugin("/plugins/a.pbx", 0, "A");
        f.proxy.openVstPlugin("/plugins/b.pbx", 1, "B");
        f.proxy.openVstPlugin("/plugins/c.pbx", 2, "C");
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList));
        // The first list has already arrived, so three more coalescing periods give a wrongly
        // split burst time to show up as a second message.
        QTest::qWait(fastTiming().activeListCoalesce * 3);
        QCOMPARE(f.script.messages(VstProtocol::ActiveVstList).size(), 1);
        const QJsonObject first = f.script.messages(VstProtocol::ActiveVstList).first();
        QCOMPARE(listKeys(first), (QStringList{KeyA, KeyB, KeyC}));
        // The value stored under a key is the index given to openVstPlugin, here 2 for C.
        QCOMPARE(first.value("payload").toObject().value("list").toObject().value(KeyC).toInt(), 2);
        QCOMPARE(listSeq(first), 1);

        // Closing a plug-in that is not there still sends the whole list.
        f.proxy.closeVstPlugin("/plugins/none.pbx", 0, "None");
        // The second argument is a running total since the peer began, not a number of further
        // messages: 2 means the first list and this one.
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList, 2));
        const QJsonObject second = f.script.messages(VstProtocol::ActiveVstList).at(1);
        QCOMPARE(listKeys(second), (QStringList{KeyA, KeyB, KeyC}));
        QCOMPARE(listSeq(second), 2);

        // A reset does not cancel a waiting list, which follows it.
        f.proxy.closeVstPlugin("/plugins/c.pbx", 2, "C");
        f.proxy.resetToCleanState();
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList, 3));
        const QList<int> types = f.script.messageTypes();
        QVERIFY(types.indexOf(VstProtocol::ResetToCleanState) < types.lastIndexOf(VstProtocol::ActiveVstList));
        const QJsonObject third = f.script.messages(VstProtocol::ActiveVstList).at(2);
        // The list still holds A and B although the proxy's own list is empty after the reset, so
        // its content dates from before the reset. Building it only when the timer fires would
        // send an empty list here.
        QCOMPARE(listKeys(third), (QStringList{KeyA, KeyB}));
        QCOMPARE(listSeq(third), 3);
        QVERIFY(f.proxy.activeVstList().isEmpty());
        QVERIFY(f.log.contains("VST switch(close)"));
    }

    void openBeforeReadyIsQueued()
    {
        ReadyProxy f(-1);
        f.proxy.start();
        QVERIFY(f.script.waitForEvent("connected"));
        // The peer's "connected" event is its own view, and the proxy may notice the connection a
        // little later. Waiting for both makes sure that the missing Ready is the one thing
        // holding the command back.
        QTRY_VERIFY_WITH_TIMEOUT(f.proxy.isConnected(), 10000);
        f.proxy.openVstPlugin("/plugins/a.pbx", 0, "A");
        QVERIFY(f.log.contains("openVstPlugin: Not connected or host not ready, queuing command."));
        // The command is held back at two levels. openVstPlugin logs at once, but sendMessage is
        // reached only when the coalesced list falls due, so its log line can be looked for only
        // after this wait.
        QTest::qWait(fastTiming().activeListCoalesce * 3);
        QVERIFY(f.script.messages(VstProtocol::ActiveVstList).isEmpty());
        QVERIFY(f.log.contains("sendMessage: Host not ready, queuing command type: 5"));
        QVERIFY(f.script.command({{"cmd", "ready"}}));
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList));
        QCOMPARE(listKeys(f.script.messages(VstProtocol::ActiveVstList).first()), QStringList{KeyA});
    }

    void deviceConfigurationOncePerHost()
    {
        ReadyProxy f;
        QVERIFY(f.startAndWaitReady());
        f.proxy.setAudioDevices("In 2", 1, "Out 1", "Mic", "KT40 Live");
        // The same values again must not produce a second message.
        f.proxy.setAudioDevices("In 2", 1, "Out 1", "Mic", "KT40 Live");
        f.proxy.openVstPlugin("/plugins/a.pbx", 0, "A");
        // The list was requested after both configuration calls, so once it is here a second
        // configuration would have arrived too and the count below is final.
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList));
        QCOMPARE(f.script.messages(VstProtocol::SetAudioDevices).size(), 1);
        const QJsonObject config = f.script.messages(VstProtocol::SetAudioDevices).first().value("payload").toObject();
        QCOMPARE(config.value("inputDevice").toString(), QStringLiteral("In 2"));
        QCOMPARE(config.value("outputDevice").toString(), QStringLiteral("Out 1"));
        QCOMPARE(config.value("channelStyle").toInt(), 1);
        QCOMPARE(config.value("channelName").toString(), QStringLiteral("Mic"));
        QCOMPARE(config.value("deviceType").toString(), QStringLiteral("KT40 Live"));
        // Sample rate and buffer size are not arguments of setAudioDevices; the proxy adds them to
        // the message itself.
        QCOMPARE(config.value("sampleRate").toInt(), 48000);
        QCOMPARE(config.value("bufferSize").toInt(), 480);

        // A new host process gets the same configuration once, before its list.
        f.script.commandNoWait({{"cmd", "exit"}, {"code", 0}});
        QVERIFY(f.script.waitForEvent("started", 2));
        // Must be read after the second "started" event; before that the last pid would still be
        // that of the first host.
        const qint64 second = f.script.lastPeerPid();
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList, 2));
        QList<int> secondTypes;
        // The script keeps the messages of both hosts in one record, so the pid is what separates
        // them. JSON numbers are doubles, which hold a pid exactly.
        for (const QJsonObject& m : f.script.messages())
            if (qint64(m.value("pid").toDouble()) == second)
                secondTypes.append(m.value("type").toInt());
        // This count also guards the comparison below, since indexOf gives -1 for a type that is
        // absent and -1 would pass as "earlier".
        QCOMPARE(secondTypes.count(VstProtocol::SetAudioDevices), 1);
        QVERIFY(secondTypes.indexOf(VstProtocol::SetAudioDevices) < secondTypes.indexOf(VstProtocol::ActiveVstList));
    }

    void listWithoutInputDeviceLeavesInProcessChainsAlone()
    {
        ReadyProxy f;
        QList<QPair<QString, QStringList>> applied;
        // Records each call with its device. QHash returns its keys in no fixed order, so they are
        // sorted before they are compared.
        f.proxy.setInProcessChainApplier([&applied](const QString& device, const QHash<QString, int>& list) {
            QStringList keys = list.keys();
            keys.sort();
            applied.append({device, keys});
        });
        QVERIFY(f.startAndWaitReady());
        f.proxy.openVstPlugin("/plugins/a.pbx", 0, "A");
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList));
        QVERIFY(applied.isEmpty()); // the host still gets it

        f.proxy.setAudioDevices("In 2", 0, "Out 1");
        f.proxy.openVstPlugin("/plugins/b.pbx", 1, "B");
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList, 2));
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().first, QStringLiteral("In 2"));
        // The applier gets the whole active list, including A, which was opened before there was a
        // device, and not just the plug-in that changed.
        QCOMPARE(applied.first().second, (QStringList{KeyA, KeyB}));

        // After a reset the waiting list has no device any more.
        f.proxy.openVstPlugin("/plugins/c.pbx", 2, "C");
        f.proxy.resetToCleanState();
        QVERIFY(f.script.waitForMessage(VstProtocol::ActiveVstList, 3));
        // The host received its third list, yet the applier was not called again: the input device
        // is looked up when the list goes out, and the reset has cleared it by then.
        QCOMPARE(applied.size(), 1);
    }

    void editorWatchdog_data()
    {
        QTest::addColumn<QByteArray>("editorSize"); // how the peer answers
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("exhausted");
        // Three requests are the first one plus two retries, after which the watchdog gives up. An
        // answer stops it after the first request, so the other row expects one request and no
        // retry.
        QTest::newRow("host never answers") << QByteArray() << 3 << true;
        QTest::newRow("host answers") << QByteArray("320x240") << 1 << false;
    }
    void editorWatchdog()
    {
        QFETCH(QByteArray, editorSize);
        QFETCH(int, requests);
        QFETCH(bool, exhausted);
        ReadyProxy f(0, editorSize);
        QSignalSpy sizes(&f.proxy, &PlugbayProxy::updateEditorSizeChanged);
        QVERIFY(f.startAndWaitReady());
        int window = 0;
        // Only the address of this variable matters; it stands in for a native window handle.
        f.proxy.openVstEditor(0, "/plugins/a.pbx", &window, "A");

        // SetParentWindow serves both for the bare parent window, with an empty plug-in key, and
        // for opening an editor, with a key. Only the second kind is the watchdog's concern.
        const auto isEditorRequest = [](const QJsonObject& e) {
            return e.value("event").toString() == "message" && e.value("type").toInt() == VstProtocol::SetParentWindow
                && !e.value("payload").toObject().value("pluginKey").toString().isEmpty();
        };
        QVERIFY(f.script.waitFor(isEditorRequest, requests));
        // Four periods after the last expected request leave room for one request too many and for
        // the "exhausted" line, which comes later than the final retry.
        QTest::qWait(fastTiming().editorWatchdog * 4);
        int seen = 0;
        for (const QJsonObject& e : f.script.events())
            if (isEditorRequest(e)) {
                ++seen;
                QCOMPARE(e.value("payload").toObject().value("pluginKey").toString(), KeyA);
                // The window handle travels as a decimal string, not as a JSON number.
                QCOMPARE(e.value("payload").toObject().value("windowId").toString(),
                         QString::number(qint64(reinterpret_cast<qintptr>(&window))));
            }
        QCOMPARE(seen, requests);
        QCOMPARE(f.log.contains("openVstEditor watchdog exhausted, no EditorSizeChanged received."), exhausted);
        // The first request is not logged as a retry: 3 requests give 2 lines, 1 request gives
        // none.
        QCOMPARE(f.log.count("openVstEditor watchdog retry"), requests - 1);
        if (!exhausted) {
            QCOMPARE(sizes.count(), 1);
            QCOMPARE(sizes.first().at(0).toInt(), 320);
            QCOMPARE(sizes.first().at(1).toInt(), 240);
        }
    }

    void editorRequestsThatCannotGoOut()
    {
        ReadyProxy f(-1);
        f.proxy.start();
        QVERIFY(f.script.waitForEvent("connected"));
        QTRY_VERIFY_WITH_TIMEOUT(f.proxy.isConnected(), 10000);
        int window = 0;
        // Unlike openVstPlugin, an editor request made too early is dropped and not queued, so it
        // must not turn up once the host is ready.
        f.proxy.openVstEditor(0, "/plugins/a.pbx", &window, "A"); // not ready
        QVERIFY(f.log.contains("openVstEditor: Not connected or host not ready, ignoring"));
        QVERIFY(f.script.command({{"cmd", "ready"}}));
        QTRY_VERIFY_WITH_TIMEOUT(f.log.contains("host is ready"), 10000);
        // No audio devices were set, so the current channel style is 0 and a request for 2 does
        // not match.
        f.proxy.openVstEditor(2, "/plugins/a.pbx", &window, "A"); // another channel style
        QVERIFY(f.log.contains("openVstEditor: channelStyle mismatch, ignoring - requested: 2 current: 0"));
        f.proxy.startRecording(); // a marker that everything before it has arrived
        QVERIFY(f.script.waitForMessage(VstProtocol::StartRecording));
        QVERIFY(f.script.messages(VstProtocol::SetParentWindow).isEmpty());

        // The parent window alone goes out at once, and to every new host.
        f.proxy.setParentWindow(0x1234);
        QVERIFY(f.script.waitForMessage(VstProtocol::SetParentWindow));
        const QJsonObject parent = f.script.messages(VstProtocol::SetParentWindow).first().value("payload").toObject();
        // 0x1234 is 4096 + 512 + 48 + 4 = 4660, sent as decimal text.
        QCOMPARE(parent.value("windowId").toString(), QStringLiteral("4660"));
        QCOMPARE(parent.value("pluginKey").toString(), QString());
        f.script.commandNoWait({{"cmd", "exit"}, {"code", 0}});
        // The proxy remembers the parent window and sends it to the replacement host without being
        // asked; the total of 2 includes the message to the first host.
        QVERIFY(f.script.waitForMessage(VstProtocol::SetParentWindow, 2));
    }

    void closeEditorSendsDefaultRecord()
    {
        ReadyProxy f(0, "100x100");
        QVERIFY(f.startAndWaitReady());
        // No editor was opened, so the record has no plug-in, state or size to carry. The 100x100
        // the peer would answer with must not appear in it.
        f.proxy.onCloseVstEditorView();
        QVERIFY(f.script.waitForMessage(VstProtocol::CloseEditor));
        const QJsonObject info = f.script.messages(VstProtocol::CloseEditor).first().value("payload").toObject();
        QCOMPARE(info.value("pluginKey").toString(), QString());
        QCOMPARE(info.value("state").toInt(), 0);
        QCOMPARE(info.value("width").toInt(), 0);
    }

    void recordingCommands()
    {
        ReadyProxy f;
        QVERIFY(f.startAndWaitReady());
        f.proxy.startRecording();
        f.proxy.stopRecording();
        f.proxy.startPlayback();
        f.proxy.stopPlayback();
        f.proxy.reloadScanList();
        // The last command sent doubles as the marker: when it has arrived, the four before it
        // have too.
        QVERIFY(f.script.waitForMessage(VstProtocol::ReloadScanList));
        QList<int> sent;
        for (int t : f.script.messageTypes())
            if (t >= VstProtocol::StartRecording)
                sent.append(t);
        // The plain numbers pin the values on the wire as well as the order of the calls.
        // Renumbering the enum would break a host built with the old values, and this line would
        // catch it.
        QCOMPARE(sent, (QList<int>{12, 13, 14, 15, 30}));
        // A command without arguments still carries a payload, an object with the single entry
        // "null": true.
        QCOMPARE(f.script.messages(VstProtocol::StartRecording).first().value("payload").toObject().value("null"),
                 QJsonValue(true));
    }

    void reports_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariantList>("arguments");
        // Whether A is still in the proxy's active list after the report. Only "unloaded" and
        // "error" take it out; a state, a crash report or a recording value leaves it in.
        QTest::addColumn<bool>("keyStays");

        const QJsonObject keyA{{"pluginKey", KeyA}};
        QTest::newRow("16 unloaded") << 16 << keyA << QByteArray("vstStateAck") << QVariantList{KeyA, 0} << false;
        QTest::newRow("17 state") << 17 << QJsonObject{{"pluginKey", KeyA}, {"state", 1}} << QByteArray("vstStateAck")
                                  << QVariantList{KeyA, 1} << true;
        // The table names only pluginError, but this report also raises vstStateAck with state -1,
        // which reports() checks separately for type 18.
        QTest::newRow("18 error") << 18 << QJsonObject{{"pluginKey", KeyA}, {"error", "no licence"}}
                                  << QByteArray("pluginError") << QVariantList{KeyA, "no licence"} << false;
        QTest::newRow("19 editor size") << 19 << QJsonObject{{"width", 640}, {"height", 480}}
                                        << QByteArray("updateEditorSizeChanged") << QVariantList{640, 480} << true;
        // This report names the plug-in under "plugin", where the others use "pluginKey".
        QTest::newRow("20 crash report") << 20 << QJsonObject{{"plugin", KeyA}, {"error", "caught"}}
                                         << QByteArray("hostCrashed") << QVariantList{KeyA, "caught"} << true;
        QTest::newRow("23 recording") << 23 << QJsonObject{{"value", true}} << QByteArray("recordingStateChanged")
                                      << QVariantList{true} << true;
        QTest::newRow("24 playback") << 24 << QJsonObject{{"value", true}} << QByteArray("playbackStateChanged")
                                     << QVariantList{true} << true;
        // fromValue wraps the samples as one argument that is itself a list. The fractions in this
        // table, such as 0.5 and 0.25, are exact in binary, so comparing them for equality is
        // reliable.
        QTest::newRow("25 waveform") << 25 << QJsonObject{{"values", QJsonArray{0.5, -1.0}}}
                                     << QByteArray("waveformDataChanged")
                                     << QVariantList{QVariant::fromValue(QList<qreal>{0.5, -1.0})} << true;
        // A payload that announces samples but holds none must be dropped without a signal.
        QTest::newRow("25 waveform count without data")
            << 25 << QJsonObject{{"hex", "ffffffff"}} << QByteArray() << QVariantList{} << true;
        QTest::newRow("26 record duration") << 26 << QJsonObject{{"value", 1234}} << QByteArray("recordDurationChanged")
                                            << QVariantList{1234} << true;
        QTest::newRow("27 play duration") << 27 << QJsonObject{{"value", 77}} << QByteArray("playDurationChanged")
                                          << QVariantList{77} << true;
        QTest::newRow("28 record progress") << 28 << QJsonObject{{"value", 0.25}} << QByteArray("recordProgressChanged")
                                            << QVariantList{0.25} << true;
        QTest::newRow("29 play progress") << 29 << QJsonObject{{"value", 0.75}} << QByteArray("playProgressChanged")
                                          << QVariantList{0.75} << true;
        QTest::newRow("99 unknown") << 99 << QJsonObject{} << QByteArray() << QVariantList{} << true;
        QTest::newRow("2 is not for the client") << 2 << QJsonObject{} << QByteArray() << QVariantList{} << true;
    }
    void reports()
    {
        QFETCH(int, type);
        QFETCH(QJsonObject, payload);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);
        QFETCH(bool, keyStays);

        ReadyProxy f;
        QVERIFY(f.startAndWaitReady());
        // Puts A into the active list, so that keyStays has something to lose.
        f.proxy.openVstPlugin("/plugins/a.pbx", 0, "A");

        // Every signal of the proxy, in the order they come.
        QList<QByteArray> emitted;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        const QMetaObject* meta = f.proxy.metaObject();
        // Starting at methodOffset leaves out the signals inherited from QObject. Spying on all of
        // the proxy's own signals, and not just the expected one, lets the total below expose a
        // signal that should not have fired. The spies are held by pointer because a QSignalSpy
        // can be neither copied nor moved into a vector.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            spies.push_back(std::make_unique<QSignalSpy>(&f.proxy, m));
        }
        // Separate spies count signals but cannot tell which came first, so these two write into
        // one common list.
        QObject::connect(&f.proxy, &PlugbayProxy::pluginError, [&] { emitted.append("pluginError"); });
        QObject::connect(&f.proxy, &PlugbayProxy::vstStateAck, [&] { emitted.append("vstStateAck"); });

        QVERIFY(f.script.command({{"cmd", "send"}, {"type", type}, {"payload", payload}}));
        f.proxy.startRecording(); // its echo from the peer shows the report was read before it
        QVERIFY(f.script.waitForMessage(VstProtocol::StartRecording));
        QTest::qWait(50);

        int fired = 0;
        for (const auto& spy : spies) {
            // A spy reports the full signature with its parameter types; the part before the
            // bracket is the name used in the table.
            const QByteArray name = spy->signal().left(spy->signal().indexOf('('));
            // These two follow the connection and the process, not the report under test, so they
            // stay out of the total.
            if (name == "connectionStateChanged" || name == "processStateChanged")
                continue;
            fired += int(spy->count());
            if (name == signal) {
                QCOMPARE(spy->count(), 1);
                QCOMPARE(spy->first(), arguments);
            }
            if (type == 18 && name == "vstStateAck") {
                QCOMPARE(spy->count(), 1);
                QCOMPARE(spy->first(), (QVariantList{KeyA, -1}));
            }
        }
        // An empty signal name means that nothing may fire, type 18 raises its two signals, and
        // every other row exactly one.
        QCOMPARE(fired, signal.isEmpty() ? 0 : (type == 18 ? 2 : 1));
        if (type == 18) {
            // The error comes before the state that says so.
            QCOMPARE(emitted.size(), 2);
            QCOMPARE(emitted.at(0), QByteArray("pluginError"));
            QCOMPARE(emitted.at(1), QByteArray("vstStateAck"));
        }
        QCOMPARE(f.proxy.activeVstList().contains(KeyA), keyStays);
        if (type == 99 || type == 2)
            QVERIFY(f.log.contains(QStringLiteral("Unknown message type: %1").arg(type)));
    }

    void oversizedFrameDropsTheConnection()
    {
        ReadyProxy f;
        // Created before the start, so it also records the connection coming up; that is why the
        // last entry is the one checked below.
        QSignalSpy connected(&f.proxy, &PlugbayProxy::connectionStateChanged);
        QVERIFY(f.startAndWaitReady());
        QVERIFY(f.script.command({{"cmd", "raw"}, {"hex", "7ffffffb0000"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!f.proxy.isConnected(), 10000);
        QCOMPARE(connected.last().first().toBool(), false);
        QVERIFY(f.log.contains("frame length above"));
        // Only the connection is given up at this point; the host process itself is still running.
        QVERIFY(f.proxy.isProcessRunning());
    }
};

TB_TEST_MAIN(TestPlugbayProxyCommands)
#include "tst_plugbayproxy_commands.moc"
