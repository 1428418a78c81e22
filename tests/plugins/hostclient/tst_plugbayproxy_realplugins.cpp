// The whole crash path with real plug-ins: the stand-in host loads them
// through the host library, the crashing one really kills it, and the client
// finds the culprit, restarts the host and restores the rest.
#include "LogCapture.h"
#include "PeerScript.h"
#include "ProxyTestSupport.h"
#include "TestMain.h"
#include "VstInsertEngine.h"

#include <QSignalSpy>

class TestPlugbayProxyRealPlugins : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        PeerScript::clearPeerEnv();
        clearCrashFiles();
    }

    void listWithoutDeviceStaysOutOfTheEngine()
    {
        const QString gainKey = VstProtocol::plugbayPluginKey(PBX_GAIN, "Gain");
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        qputenv("PLUGBAY_PEER_REAL", "1");
        PlugbayProxy proxy;
        setUpProxy(proxy, true);
        QSignalSpy acks(&proxy, &PlugbayProxy::vstStateAck);
        proxy.start();
        proxy.openVstPlugin(PBX_GAIN, 0, "Gain");
        QTRY_COMPARE_WITH_TIMEOUT(acks.count(), 1, kPeerWaitMs);
        // The host loaded it; "In 1" in this process was not touched.
        QCOMPARE(VstInsertEngine::shared()->handleForKey(gainKey.toStdString()), int64_t(0));
    }

    void crashingPluginIsLeftOutAfterRestart()
    {
        const QString gainKey = VstProtocol::plugbayPluginKey(PBX_GAIN, "Gain");
        const QString crashKey = VstProtocol::plugbayPluginKey(PBX_CRASH, "Crash");
        PeerScript script;
        PeerScript::setPeerEnv(0, 2000);
        qputenv("PLUGBAY_PEER_REAL", "1");
        PlugbayProxy proxy;
        setUpProxy(proxy, true);
        QSignalSpy acks(&proxy, &PlugbayProxy::vstStateAck);
        QSignalSpy crashed(&proxy, &PlugbayProxy::hostCrashed);
        QSignalSpy restarted(&proxy, &PlugbayProxy::hostRestarted);
        LogCapture log;

        proxy.setAudioDevices("In 1", 0, "Out 1");
        proxy.openVstPlugin(PBX_GAIN, 0, "Gain");
        proxy.openVstPlugin(PBX_CRASH, 1, "Crash");
        proxy.start();

        QTRY_COMPARE_WITH_TIMEOUT(crashed.count(), 1, kPeerWaitMs);
        QCOMPARE(crashed.first().at(0).toString(), crashKey);
        // Gain was loaded and acknowledged before audio started and killed the host.
        QVERIFY(!acks.isEmpty());
        QCOMPARE(acks.first(), (QVariantList{gainKey, 1}));
        QTRY_COMPARE_WITH_TIMEOUT(restarted.count(), 1, kPeerWaitMs);
        QVERIFY(script.waitForEvent("started", 2));
        const qint64 second = script.lastPeerPid();
        QVERIFY(script.waitFor([second](const QJsonObject& e) {
            return e.value("event").toString() == "loaded" && qint64(e.value("pid").toDouble()) == second;
        }));

        QJsonObject secondList;
        for (const QJsonObject& m : script.messages(VstProtocol::ActiveVstList))
            if (qint64(m.value("pid").toDouble()) == second)
                secondList = m;
        const QStringList keys = secondList.value("payload").toObject().value("list").toObject().keys();
        QCOMPARE(keys, QStringList{gainKey});
        QCOMPARE(proxy.activeVstList().keys(), QStringList{gainKey});
        QCOMPARE(readMarker().value("currentVst").toString(), QString(""));
        QVERIFY(!QFileInfo::exists(crashFiles().lastCrashPluginPath()));
        QTRY_VERIFY_WITH_TIMEOUT(!acks.isEmpty() && acks.last() == (QVariantList{gainKey, 1}), 10000);
        QCOMPARE(script.peersStarted(), 2);
        // Every list went to "In 1" of the in-process engine as well.
        QVERIFY(VstInsertEngine::shared()->handleForKey(gainKey.toStdString()) > 0);
    }
};

TB_TEST_MAIN(TestPlugbayProxyRealPlugins)
#include "tst_plugbayproxy_realplugins.moc"
