/*
 * Pins the host protocol's byte layout and its handling of incomplete or inconsistent input,
 * without starting a host process. Encoders are compared with fixed hex or read back by their own
 * decoders, while feed() passes chunks through takeFrame() as a socket reader would. Frame and
 * count tests are table-driven: each _data() slot supplies rows for the slot of the same name.
 * Many rows splice hand-made lengths or counts into encoded data, so a change to the field layout
 * also means changing their byte offsets.
 */
#include "TestMain.h"
#include "VstProtocol.h"

#include <QDataStream>


namespace {

// Leaving out data gives a null QByteArray, which the stream writes as count ffffffff. An empty
// but non-null array is written as 00000000, so the two are different on the wire.
VstProtocol::Message makeMessage(VstProtocol::CommandType type, quint64 id, const QByteArray& data = QByteArray())
{
    VstProtocol::Message m;
    m.type = type;
    m.requestId = id;
    m.data = data;
    return m;
}

// QDataStream is big-endian by default, so be32(3) is 00 00 00 03, the form of the protocol's
// length and count fields.
QByteArray be32(quint32 v)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << v;
    return out;
}

// Feeds the chunks one after the other, taking every complete frame after
// each, as the client does on each read.
QList<VstProtocol::Message> feed(const QList<QByteArray>& chunks, QByteArray* rest, bool* broken)
{
    QList<VstProtocol::Message> out;
    QByteArray buffer;
    *broken = false;
    for (const QByteArray& chunk : chunks) {
        buffer.append(chunk);
        // One chunk can complete several frames, so frames are taken until one is incomplete or
        // broken. This ends because a complete frame is removed from the buffer.
        for (;;) {
            VstProtocol::Message m;
            const VstProtocol::FrameStatus status = VstProtocol::takeFrame(buffer, &m);
            if (status == VstProtocol::FrameStatus::Complete) {
                out.append(m);
                continue;
            }
            if (status == VstProtocol::FrameStatus::Broken)
                *broken = true;
            break;
        }
        // After a broken length the next frame boundary is unknown, so later chunks are not fed
        // and the buffer is returned as it stood.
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
    // Fixed bytes catch a layout change made to writer and reader together, which a round trip
    // would let pass.
    void exactBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expectedHex");

        // The length 0x10 counts what follows it: type 4, request id 8 and payload count 4 make 16
        // bytes. The whole frame is therefore 20 bytes.
        QTest::newRow("reset frame, id 7, null payload")
            << VstProtocol::encodeFrame(makeMessage(VstProtocol::ResetToCleanState, 7)) << QByteArray("000000100000000b0000000000000007ffffffff");
        QTest::newRow("first empty active list") << VstProtocol::activeVstListPayload(1, {}) << QByteArray("000000000000000100000000");
        VstProtocol::ParentWindowInfo window;
        window.windowId = 0x1234;
        // The window id takes 8 bytes, and the unset key is a null string, written as ffffffff
        // with no characters after it.
        QTest::newRow("parent window without key") << window.serialize() << QByteArray("0000000000001234ffffffff");
        VstProtocol::Message empty = makeMessage(VstProtocol::Noop, 1, QByteArray(""));
        // serialize() gives the body alone, so there is no leading length here, unlike in the
        // encodeFrame() row.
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
        VstProtocol::VstPluginInfo info;
        QCOMPARE(VstProtocol::VstPluginInfo::deserialize(info.serialize()).pluginKey, QString());
        // Every field gets a value other than its default, and width and height differ, so a field
        // that is dropped or swapped shows up.
        info.hostId = -5;
        info.pluginKey = QStringLiteral("/p/gain.pbx|Gain");
        info.state = -1;
        info.hostFlag = true;
        info.width = 640;
        info.height = 480;
        const VstProtocol::VstPluginInfo back = VstProtocol::VstPluginInfo::deserialize(info.serialize());
        QCOMPARE(back.hostId, qint64(-5));
        QCOMPARE(back.pluginKey, info.pluginKey);
        QCOMPARE(back.state, -1);
        QCOMPARE(back.hostFlag, true);
        QCOMPARE(back.width, 640);
        QCOMPARE(back.height, 480);

        VstProtocol::AudioDeviceConfig config;
        config.inputDevice = QStringLiteral("In 1");
        config.channelStyle = 3;
        const VstProtocol::AudioDeviceConfig c = VstProtocol::AudioDeviceConfig::deserialize(config.serialize());
        QCOMPARE(c.inputDevice, QStringLiteral("In 1"));
        QCOMPARE(c.channelStyle, 3);
        QCOMPARE(c.sampleRate, 48000);
        QCOMPARE(c.bufferSize, 480);

        // A payload shorter than its record leaves the rest at the defaults.
        const VstProtocol::VstPluginInfo truncated = VstProtocol::VstPluginInfo::deserialize(info.serialize().left(8));
        // The 8 bytes kept are exactly the host id, so the key is the first field with no data.
        QCOMPARE(truncated.hostId, qint64(-5));
        QCOMPARE(truncated.pluginKey, QString());
        QCOMPARE(truncated.state, 0);
    }

    void pluginErrorNestsTheRecord()
    {
        VstProtocol::VstPluginInfo info;
        info.pluginKey = QStringLiteral("/p/x.pbx|X");
        const QByteArray payload = VstProtocol::pluginErrorPayload(info, QStringLiteral("boom"));
        // The record travels as a byte array with its own count ahead of the text.
        QCOMPARE(payload.left(4), be32(quint32(info.serialize().size())));
        VstProtocol::VstPluginInfo back;
        QString error;
        QVERIFY(VstProtocol::readPluginError(payload, &back, &error));
        QCOMPARE(back.pluginKey, info.pluginKey);
        QCOMPARE(error, QStringLiteral("boom"));
    }

    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<int>("restSize");
        QTest::addColumn<bool>("broken");

        // Frames a and c have null payloads and are 20 bytes long; b carries a record, so its body
        // is longer.
        const QByteArray a = VstProtocol::encodeFrame(makeMessage(VstProtocol::Heartbeat, 1));
        const QByteArray b = VstProtocol::encodeFrame(makeMessage(VstProtocol::VstStateAck, 2, VstProtocol::VstPluginInfo().serialize()));
        const QByteArray c = VstProtocol::encodeFrame(makeMessage(VstProtocol::Ready, 3));

        QTest::newRow("one frame") << QList<QByteArray>{a} << QList<int>{VstProtocol::Heartbeat} << 0 << false;
        QTest::newRow("split inside the length") << QList<QByteArray>{a.left(2), a.mid(2)} << QList<int>{VstProtocol::Heartbeat} << 0
                                                 << false;
        // Nine bytes hold the length, the type and the first byte of the request id.
        QTest::newRow("split inside the body")
            << QList<QByteArray>{b.left(9), b.mid(9)} << QList<int>{VstProtocol::VstStateAck} << 0 << false;
        QTest::newRow("two frames in one read") << QList<QByteArray>{a + b} << QList<int>{VstProtocol::Heartbeat, VstProtocol::VstStateAck} << 0
                                                << false;
        QTest::newRow("three and a half frames")
            << QList<QByteArray>{a + b + c + a.left(5)} << QList<int>{VstProtocol::Heartbeat, VstProtocol::VstStateAck, VstProtocol::Ready} << 5 << false;
        // A length of 0 is a complete frame with an empty body. It must be consumed, or the Ready
        // frame behind it would not be reached.
        QTest::newRow("zero-length frame is type 0") << QList<QByteArray>{be32(0) + c} << QList<int>{0, VstProtocol::Ready} << 0
                                                     << false;
        // The frame before the bad length is still delivered. The bad length and everything after
        // it stay in the buffer: 4 + 20 = 24 bytes.
        QTest::newRow("oversized length breaks the stream")
            << QList<QByteArray>{a + be32(0x7FFFFFFB) + c} << QList<int>{VstProtocol::Heartbeat} << 4 + int(c.size()) << true;
        QTest::newRow("length just above the cap")
            << QList<QByteArray>{be32(VstProtocol::MaxFrameLength + 1)} << QList<int>{} << 4 << true;
        // The cap itself is allowed, so the reader waits, keeping the 4 length bytes and the 100
        // bytes received. One more than the cap is refused at once.
        QTest::newRow("length at the cap waits for the data")
            << QList<QByteArray>{be32(VstProtocol::MaxFrameLength) + QByteArray(100, 'x')} << QList<int>{} << 104 << false;
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<int>, types);
        QFETCH(int, restSize);
        QFETCH(bool, broken);

        QByteArray rest;
        bool wasBroken = false;
        const QList<VstProtocol::Message> got = feed(chunks, &rest, &wasBroken);
        QList<int> gotTypes;
        for (const VstProtocol::Message& m : got)
            gotTypes.append(int(m.type));
        QCOMPARE(gotTypes, types);
        QCOMPARE(int(rest.size()), restSize);
        QCOMPARE(wasBroken, broken);
    }

    void everySplitPointDispatchesOnce()
    {
        const QByteArray frame = VstProtocol::encodeFrame(makeMessage(VstProtocol::PluginError, 42, VstProtocol::pluginErrorPayload({}, "e")));
        // Cuts run from 1 to size - 1, so neither part is empty and the first is never a whole
        // frame.
        for (int cut = 1; cut < frame.size(); ++cut) {
            QByteArray rest;
            bool broken = false;
            const QList<VstProtocol::Message> got = feed({frame.left(cut), frame.mid(cut)}, &rest, &broken);
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.first().requestId, quint64(42));
            QVERIFY(rest.isEmpty());
        }
    }

    void waitingFrameReportsWhatItNeeds()
    {
        QByteArray buffer = VstProtocol::encodeFrame(makeMessage(VstProtocol::Ready, 1)).left(6);
        quint64 needed = 0;
        QCOMPARE(VstProtocol::takeFrame(buffer, nullptr, &needed), VstProtocol::FrameStatus::NeedMore);
        // needed is the size of the whole frame, 4 + 16 = 20, and not the 14 bytes still missing
        // from the 6 held. A null message pointer is accepted here.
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
        QTest::newRow("list round trip") << VstProtocol::activeVstListPayload(9, two) << true << true << 2;
        // The sequence number is whole, but the count claims 4294967295 entries with no data
        // behind it. The reader has to refuse it rather than trust the count.
        QTest::newRow("list count without data")
            << QByteArray::fromHex("0000000000000001ffffffff") << true << false << 0;
        // The count sits at bytes 8 to 11, after the 8-byte sequence number. Replacing it with 3
        // while keeping the two real entries makes the third one missing.
        QTest::newRow("list count one more than the data")
            << VstProtocol::activeVstListPayload(1, two).left(12).replace(8, 4, be32(3)) + VstProtocol::activeVstListPayload(1, two).mid(12)
            << true << false << 0;
        // One cut entry fails the whole list: the intact entry is not handed out either, hence 0
        // entries.
        QTest::newRow("list entry cut short") << VstProtocol::activeVstListPayload(1, two).chopped(2) << true << false << 0;
        QTest::newRow("waveform round trip") << VstProtocol::waveformPayload({0.5, -0.25, 1.0}) << false << true << 3;
        QTest::newRow("waveform count without data") << be32(0xFFFFFFFF) << false << false << 0;
        // mid(4) drops the true count of 3, so a count of 4 stands before three doubles.
        QTest::newRow("waveform count above the data")
            << be32(4) + VstProtocol::waveformPayload({1.0, 2.0, 3.0}).mid(4) << false << false << 0;
        QTest::newRow("empty waveform") << VstProtocol::waveformPayload({}) << false << true << 0;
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
            QCOMPARE(VstProtocol::readActiveVstList(payload, &seq, &list), ok);
            // The list starts empty and is compared after a failure too, so a refused payload must
            // not leave a partial result.
            QCOMPARE(int(list.size()), entries);
            if (ok)
                QCOMPARE(seq, quint64(9));
        } else {
            QList<double> points;
            QCOMPARE(VstProtocol::readWaveform(payload, &points), ok);
            QCOMPARE(int(points.size()), entries);
        }
    }

    void serverNameCarriesPidAndTime()
    {
        QCOMPARE(VstProtocol::serverName(4242, 1700000000123), QStringLiteral("Plugbay_4242_1700000000123"));
    }

    void heldTypes()
    {
        QList<int> held;
        // Types outside the expected list are checked as well, so holding back one more type fails
        // the test just as releasing one does.
        for (quint32 t = 0; t <= 31; ++t)
            if (VstProtocol::isHeldUntilReady(t))
                held.append(int(t));
        QCOMPARE(held, (QList<int>{5, 6, 7, 8, 9, 12, 13, 14, 15, 30}));
    }
};

TB_TEST_GUILESS_MAIN(TestHostProtocol)
#include "tst_hostprotocol.moc"
