/*
 * Checks the command frames that ControlMessages builds and its small value store, without a
 * device. Frames are compared in two ways: a few against fixed bytes, and list frames of each
 * permitted size against the layout rules, with checksumCloses recomputing the checksum apart from
 * the class. The remaining tests cover input that yields an empty array, the checksum function by
 * itself, and storing and looking up values. The tests share the one ControlMessages instance, so
 * stored values outlive the test that set them.
 */
#include "TestMain.h"

#include "ControlMessages.h"

#include <functional>

namespace {

// The first bytes of a frame, written as hex; every other byte must be 0.
QByteArray head(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Fills up to the 65 bytes of a whole frame; start must not be longer than that.
QByteArray padded(const QByteArray& start)
{
    QByteArray frame = start;
    frame.append(QByteArray(65 - start.size(), '\0'));
    return frame;
}

// The checksum closes the frame: sum of bytes 1 .. L-2 plus the checksum is 0.
bool checksumCloses(const QByteArray& frame)
{
    // L leaves out byte 0, so the checksum sits at bytes L-1 and L. With L = 11 the sum runs over
    // bytes 1 to 9 and the checksum is bytes 10 and 11, low byte first. The quint8 casts matter
    // where char is signed: 0xC4 would otherwise be added as a negative number.
    const int length = static_cast<quint8>(frame.at(2));
    quint32 sum = 0;
    for (int i = 1; i <= length - 2; ++i)
        sum += static_cast<quint8>(frame.at(i));
    const quint16 word = static_cast<quint8>(frame.at(length - 1)) | (static_cast<quint8>(frame.at(length)) << 8);
    return static_cast<quint16>(sum + word) == 0;
}

} // namespace

class TestControlMessages : public QObject
{
    Q_OBJECT
private slots:
    // In these rows byte 2 is L, byte 5 tells the kinds of request apart, and the 16-bit words
    // from byte 6 on go low byte first: address 0x1008 appears as 08 10.
    void framesByteForByte_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        const ControlMessages& m = ControlMessages::getInstance();
        QTest::newRow("continuous read of the PC version")
            << m.buildContinuousRead(11, 3) << padded(head("51C40B0000060B0003001DFF"));
        QTest::newRow("continuous read of the OTG version")
            << m.buildContinuousRead(16, 3) << padded(head("51C40B0000061000030018FF"));
        QTest::newRow("random read of the update-mode flag")
            << m.buildRandomRead(0x1008) << padded(head("51C409000004081017FF"));
        QTest::newRow("list read of one address equals the single read")
            << m.buildRandomRead(QList<quint16>{0x1008}) << padded(head("51C409000004081017FF"));
        QTest::newRow("write 0 to 0x2030")
            << m.sendRandomMessage(0x2030, 0) << padded(head("51C40B00000330200000DEFE"));
        QTest::newRow("a negative value is its two's complement")
            << m.sendRandomMessage(0x2030, -1) << padded(head("51C40B0000033020FFFFE0FC"));
        // Unlike the list read and the continuous write, which give nothing for an empty list,
        // this still gives a frame, with L = 7.
        QTest::newRow("pair write of two empty lists is the bare header")
            << m.sendRandomMessage(QList<quint16>{}, QList<qint16>{}) << padded(head("51C40700000332FF"));
        QTest::newRow("pair write keeps address, value order")
            << m.sendRandomMessage(QList<quint16>{0x2027, 0x2028}, QList<qint16>{1, 0x3E})
            << padded(head("51C40F0000032720010028203E005CFE"));
        // The count word says 5 although two values follow; L comes from the list: 11 + 2 * 2 =
        // 15.
        QTest::newRow("continuous write carries the given count")
            << m.buildContinuousWrite(0x20D7, 5, QList<qint16>{1, 2}) << padded(head("51C40F000005D72005000100020029FE"));
    }
    void framesByteForByte()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QCOMPARE(frame.size(), 65);
        // Compared as spaced hex so that a failure prints readable bytes.
        QCOMPARE(frame.toHex(' '), expected.toHex(' '));
        QVERIFY(checksumCloses(frame));
    }

    void emptyListsGiveNothing()
    {
        const ControlMessages& m = ControlMessages::getInstance();
        QVERIFY(m.buildRandomRead(QList<quint16>{}).isEmpty());
        QVERIFY(m.buildContinuousWrite(0x20D7, 0, QList<qint16>{}).isEmpty());
    }

    // Every list size up to what one frame holds gives a 65-byte frame with
    // its length at byte 2, zeros behind the checksum and a closing checksum;
    // one more entry gives nothing (and a log line), never a longer frame.
    void listsUpToCapacity_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("perEntry");  // bytes per list entry
        QTest::addColumn<int>("fixed");     // L without the entries
        QTest::addColumn<int>("kind");
        // 7 + 2 * 28 = 63, while a 29th address would make L 65, past the last index of a 65-byte
        // frame, 64. The other two capacities also end at L = 63.
        QTest::newRow("list read: 28 addresses") << 28 << 2 << 7 << 0;
        QTest::newRow("pair write: 14 pairs") << 14 << 4 << 7 << 1;
        QTest::newRow("continuous write: 26 values") << 26 << 2 << 11 << 2;
    }
    void listsUpToCapacity()
    {
        QFETCH(int, capacity);
        QFETCH(int, perEntry);
        QFETCH(int, fixed);
        QFETCH(int, kind);
        const ControlMessages& m = ControlMessages::getInstance();
        // Builds a frame with n entries; the values run 0, -1, -2 and so on, so negative words are
        // covered too.
        const auto build = [&](int n) {
            QList<quint16> addresses;
            QList<qint16> values;
            for (int i = 0; i < n; ++i) {
                addresses << static_cast<quint16>(0x2000 + i);
                values << static_cast<qint16>(-i);
            }
            switch (kind) {
            case 0:
                return m.buildRandomRead(addresses);
            case 1:
                return m.sendRandomMessage(addresses, values);
            default:
                return m.buildContinuousWrite(0x2000, static_cast<qint16>(n), values);
            }
        };
        for (int n = 1; n <= capacity; ++n) {
            const QByteArray frame = build(n);
            const int length = fixed + perEntry * n;
            QCOMPARE(frame.size(), 65);
            QCOMPARE(static_cast<int>(static_cast<quint8>(frame.at(2))), length);
            QCOMPARE(frame.at(3), '\0');
            QVERIFY(checksumCloses(frame));
            // What lies behind the checksum is 65 - (L + 1) = 64 - L bytes, a single zero at L =
            // 63.
            QCOMPARE(frame.mid(length + 1), QByteArray(64 - length, '\0'));
        }
        // Must come before the call that logs; the test also fails if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not fit"));
        QVERIFY(build(capacity + 1).isEmpty());
    }

    void unequalPairListsAreRefused()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a write"));
        QVERIFY(ControlMessages::getInstance().sendRandomMessage(QList<quint16>{1, 2}, QList<qint16>{1}).isEmpty());
    }

    void checksumOfNothingIsZero()
    {
        // A null pointer gives 0 even with a length of 10.
        QCOMPARE(ControlMessages::checksum(nullptr, 10), quint16(0));
        const uchar bytes[] = {0x51, 0xC4};
        QCOMPARE(ControlMessages::checksum(bytes, 0), quint16(0));
        // Byte 0, the report id, is left out: 0xC4 alone gives 0xFF3C.
        QCOMPARE(ControlMessages::checksum(bytes, 2), quint16(0xFF3C));
    }

    void valueTablesStoreAndMiss()
    {
        ControlMessages& m = ControlMessages::getInstance();
        // Has to run before the first setValue. The quint16 casts pick the overload keyed by
        // number instead of the one keyed by text.
        QVERIFY(!m.value(quint16(0x1234)).isValid());
        m.setValue(quint16(0x1234), 7);
        m.setValue(QStringLiteral("gain"), QStringLiteral("high"));
        m.setValue(quint16(0x1234), 8);
        // The second setValue for the same key replaced the 7.
        QCOMPARE(m.value(quint16(0x1234)).toInt(), 8);
        QCOMPARE(m.value(QStringLiteral("gain")).toString(), QStringLiteral("high"));
        QVERIFY(!m.value(QStringLiteral("missing")).isValid());
    }
};

TB_TEST_GUILESS_MAIN(TestControlMessages)
#include "tst_controlmessages.moc"
