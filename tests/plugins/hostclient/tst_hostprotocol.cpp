#include "TestMain.h"
#include "VstProtocol.h"

#include <QDataStream>

using namespace VstProtocol;

namespace {

Message makeMessage(CommandType type, quint64 id, const QByteArray& data = QByteArray())
{
    Message m;
    m.type = type;
    m.requestId = id;
    m.data = data;
    return m;
}

QByteArray be32(quint32 v)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << v;
    return out;
}

// Feeds the chunks one after the other, taking every complete frame after
// each, as the client does on each read.
QList<Message> feed(const QList<QByteArray>& chunks, QByteArray* rest, bool* broken)
{
    QList<Message> out;
    QByteArray buffer;
    *broken = false;
    for (const QByteArray& chunk : chunks) {
        buffer.append(chunk);
        for (;;) {
            Message m;
            const FrameStatus status = takeFrame(buffer, &m);
            if (status == FrameStatus::Complete) {
                out.append(m);
                continue;
            }
            if (status == FrameStatus::Broken)
                *broken = true;
            break;
        }
        if (*broken)
            break;
    }
    *rest = buffer;
    return out;
}

} // namespace

class TestHostProtocol : public QObject
{
    Q_OBJECT

private slots:
    void exactBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expectedHex");

        QTest::newRow("reset frame, id 7, null payload")
            << encodeFrame(makeMessage(ResetToCleanState, 7)) << QByteArray("000000100000000b0000000000000007ffffffff");
        QTest::newRow("first empty active list") << activeVstListPayload(1, {}) << QByteArray("000000000000000100000000");
        ParentWindowInfo window;
        window.windowId = 0x1234;
        QTest::newRow("parent window without key") << window.serialize() << QByteArray("0000000000001234ffffffff");
        Message empty = makeMessage(Noop, 1, QByteArray(""));
        QTest::newRow("empty payload is not null")
            << empty.serialize() << QByteArray("00000001000000000000000100000000");
    }
    void exactBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expectedHex);
        QCOMPARE(bytes.toHex(), expectedHex);
    }

    void recordsRoundTrip()
    {
        VstPluginInfo info;
        QCOMPARE(VstPluginInfo::deserialize(info.serialize()).pluginKey, QString());
        info.hostId = -5;
        info.pluginKey = QStringLiteral("/p/gain.pbx|Gain");
        info.state = -1;
        info.hostFlag = true;
        info.width = 640;
        info.height = 480;
        const VstPluginInfo back = VstPluginInfo::deserialize(info.serialize());
        QCOMPARE(back.hostId, qint64(-5));
        QCOMPARE(back.pluginKey, info.pluginKey);
        QCOMPARE(back.state, -1);
        QCOMPARE(back.hostFlag, true);
        QCOMPARE(back.width, 640);
        QCOMPARE(back.height, 480);

        AudioDeviceConfig config;
        config.inputDevice = QStringLiteral("In 1");
        config.channelStyle = 3;
        const AudioDeviceConfig c = AudioDeviceConfig::deserialize(config.serialize());
        QCOMPARE(c.inputDevice, QStringLiteral("In 1"));
        QCOMPARE(c.channelStyle, 3);
        QCOMPARE(c.sampleRate, 48000);
        QCOMPARE(c.bufferSize, 480);

        // A payload shorter than its record leaves the rest at the defaults.
        const VstPluginInfo truncated = VstPluginInfo::deserialize(info.serialize().left(8));
        QCOMPARE(truncated.hostId, qint64(-5));
        QCOMPARE(truncated.pluginKey, QString());
        QCOMPARE(truncated.state, 0);
    }

    void pluginErrorNestsTheRecord()
    {
        VstPluginInfo info;
        info.pluginKey = QStringLiteral("/p/x.pbx|X");
        const QByteArray payload = pluginErrorPayload(info, QStringLiteral("boom"));
        // The record travels as a byte array with its own count ahead of the text.
        QCOMPARE(payload.left(4), be32(quint32(info.serialize().size())));
        VstPluginInfo back;
        QString error;
        QVERIFY(readPluginError(payload, &back, &error));
        QCOMPARE(back.pluginKey, info.pluginKey);
        QCOMPARE(error, QStringLiteral("boom"));
    }

    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<int>("restSize");
        QTest::addColumn<bool>("broken");

        const QByteArray a = encodeFrame(makeMessage(Heartbeat, 1));
        const QByteArray b = encodeFrame(makeMessage(VstStateAck, 2, VstPluginInfo().serialize()));
        const QByteArray c = encodeFrame(makeMessage(Ready, 3));

        QTest::newRow("one frame") << QList<QByteArray>{a} << QList<int>{Heartbeat} << 0 << false;
        QTest::newRow("split inside the length") << QList<QByteArray>{a.left(2), a.mid(2)} << QList<int>{Heartbeat} << 0
                                                 << false;
        QTest::newRow("split inside the body")
            << QList<QByteArray>{b.left(9), b.mid(9)} << QList<int>{VstStateAck} << 0 << false;
        QTest::newRow("two frames in one read") << QList<QByteArray>{a + b} << QList<int>{Heartbeat, VstStateAck} << 0
                                                << false;
        QTest::newRow("three and a half frames")
            << QList<QByteArray>{a + b + c + a.left(5)} << QList<int>{Heartbeat, VstStateAck, Ready} << 5 << false;
        QTest::newRow("zero-length frame is type 0") << QList<QByteArray>{be32(0) + c} << QList<int>{0, Ready} << 0
                                                     << false;
        QTest::newRow("oversized length breaks the stream")
            << QList<QByteArray>{a + be32(0x7FFFFFFB) + c} << QList<int>{Heartbeat} << 4 + int(c.size()) << true;
        QTest::newRow("length just above the cap")
            << QList<QByteArray>{be32(MaxFrameLength + 1)} << QList<int>{} << 4 << true;
        QTest::newRow("length at the cap waits for the data")
            << QList<QByteArray>{be32(MaxFrameLength) + QByteArray(100, 'x')} << QList<int>{} << 104 << false;
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, types);
        QFETCH(int, restSize);
        QFETCH(bool, broken);

        QByteArray rest;
        bool wasBroken = false;
        const QList<Message> got = feed(chunks, &rest, &wasBroken);
        QList<int> gotTypes;
        for (const Message& m : got)
            gotTypes.append(int(m.type));
        QCOMPARE(gotTypes, types);
        QCOMPARE(int(rest.size()), restSize);
        QCOMPARE(wasBroken, broken);
    }

    void everySplitPointDispatchesOnce()
    {
        const QByteArray frame = encodeFrame(makeMessage(PluginError, 42, pluginErrorPayload({}, "e")));
        for (int cut = 1; cut < frame.size(); ++cut) {
            QByteArray rest;
            bool broken = false;
            const QList<Message> got = feed({frame.left(cut), frame.mid(cut)}, &rest, &broken);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first().requestId, quint64(42));
            QVERIFY(rest.isEmpty());
        }
    }

    void waitingFrameReportsWhatItNeeds()
    {
        QByteArray buffer = encodeFrame(makeMessage(Ready, 1)).left(6);
        quint64 needed = 0;
        QCOMPARE(takeFrame(buffer, nullptr, &needed), FrameStatus::NeedMore);
        QCOMPARE(needed, quint64(20));
        QCOMPARE(buffer.size(), 6);
    }

    void listCounts_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("isList"); // active list, else waveform
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("entries");

        QHash<QString, int> two{{"/a.pbx|A", 0}, {"/b.pbx|B", 1}};
        QTest::newRow("list round trip") << activeVstListPayload(9, two) << true << true << 2;
        QTest::newRow("list count without data")
            << QByteArray::fromHex("0000000000000001ffffffff") << true << false << 0;
        QTest::newRow("list count one more than the data")
            << activeVstListPayload(1, two).left(12).replace(8, 4, be32(3)) + activeVstListPayload(1, two).mid(12)
            << true << false << 0;
        QTest::newRow("list entry cut short") << activeVstListPayload(1, two).chopped(2) << true << false << 0;
        QTest::newRow("waveform round trip") << waveformPayload({0.5, -0.25, 1.0}) << false << true << 3;
        QTest::newRow("waveform count without data") << be32(0xFFFFFFFF) << false << false << 0;
        QTest::newRow("waveform count above the data")
            << be32(4) + waveformPayload({1.0, 2.0, 3.0}).mid(4) << false << false << 0;
        QTest::newRow("empty waveform") << waveformPayload({}) << false << true << 0;
    }
    void listCounts()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, isList);
        QFETCH(bool, ok);
        QFETCH(int, entries);
        if (isList) {
            quint64 seq = 0;
            QHash<QString, int> list;
            QCOMPARE(readActiveVstList(payload, &seq, &list), ok);
            QCOMPARE(int(list.size()), entries);
            if (ok)
                QCOMPARE(seq, quint64(9));
        } else {
            QList<double> points;
            QCOMPARE(readWaveform(payload, &points), ok);
            QCOMPARE(int(points.size()), entries);
        }
    }

    void serverNameCarriesPidAndTime()
    {
        QCOMPARE(serverName(4242, 1700000000123), QStringLiteral("Plugbay_4242_1700000000123"));
    }

    void heldTypes()
    {
        QList<int> held;
        for (quint32 t = 0; t <= 31; ++t)
            if (isHeldUntilReady(t))
                held.append(int(t));
        QCOMPARE(held, (QList<int>{5, 6, 7, 8, 9, 12, 13, 14, 15, 30}));
    }
};

TB_TEST_GUILESS_MAIN(TestHostProtocol)
#include "tst_hostprotocol.moc"
