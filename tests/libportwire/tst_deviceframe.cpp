/*
 * Checks the byte layout of request and reply frames, their checksum, and the parsers that read
 * them, using literal bytes and no device. A request is 65 bytes: report id 0x51, then a frame of
 * 0xC4, a length stored low byte first, a command, a payload and a checksum, then zeros. The
 * length counts from 0xC4 through the checksum, and replies have the same layout without the id.
 * In the table-driven tests a _data slot fills the rows that its partner fetches. Parser
 * complaints on standard error are caught by redirecting the descriptor.
 */
#include "TestMain.h"

#include "portwire/CCRC.h"
#include "portwire/DataContinuous.h"
#include "portwire/DataRandom.h"
#include "portwire/DeviceFrame.h"

#include <QRandomGenerator>

#include <cstdio>
#include <unistd.h>

using namespace Portwire;

namespace {

// The spaces only group the bytes for reading and are removed before decoding.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray padded(const QByteArray& head, int size)
{
    QByteArray out = head;
    out.append(QByteArray(size - head.size(), '\0'));
    return out;
}

// Collects what a call writes to standard error.
class StderrCapture
{
public:
    // Swaps the descriptor itself, so text is caught whether it goes through stdio or straight to
    // descriptor 2. Flushing first keeps earlier output out of the temporary file.
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so what the test prints afterwards, such as a failure
    // message, reaches the real stream.
    QByteArray text()
    {
        restore();
        std::rewind(m_file);
        QByteArray out;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            out.append(buf, static_cast<int>(n));
        return out;
    }

private:
    void restore()
    {
        // The value -1 marks the descriptor as put back, so the destructor can run after text()
        // without closing it twice. The flush must come before dup2, or buffered text would miss
        // the file.
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

} // namespace

class TestDeviceFrame : public QObject
{
    Q_OBJECT
private slots:
    void requests_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        // Here C4 + 0B + 06 + 0B + 03 is 0xE3, and 0x10000 - 0xE3 = 0xFF1D is stored low byte
        // first as 1D FF. The length 0x0B is 11, the bytes from C4 through FF.
        QTest::newRow("continuous read 11/3") << DeviceFrame::continuousRead(11, 3) << hex("51 C4 0B 00 00 06 0B 00 03 00 1D FF");
        QTest::newRow("continuous read 16/3") << DeviceFrame::continuousRead(16, 3) << hex("51 C4 0B 00 00 06 10 00 03 00 18 FF");
        QTest::newRow("random read 0x1008") << DeviceFrame::randomRead({0x1008}) << hex("51 C4 09 00 00 04 08 10 17 FF");
        QTest::newRow("write 1 to 0x2027") << DeviceFrame::randomWrite({{0x2027, 1}}) << hex("51 C4 0B 00 00 03 27 20 01 00 E6 FE");
        QTest::newRow("test message") << DeviceFrame::randomWrite({{0x2027, 1}, {0x2028, 0x3E}})
                                      << hex("51 C4 0F 00 00 03 27 20 01 00 28 20 3E 00 5C FE");
        QTest::newRow("write 0 to 0x2030") << DeviceFrame::randomWrite({{0x2030, 0}}) << hex("51 C4 0B 00 00 03 30 20 00 00 DE FE");
        QTest::newRow("write 0 to 0x20D7") << DeviceFrame::randomWrite({{0x20D7, 0}}) << hex("51 C4 0B 00 00 03 D7 20 00 00 37 FE");
        QTest::newRow("write 0 to 0x20D8") << DeviceFrame::randomWrite({{0x20D8, 0}}) << hex("51 C4 0B 00 00 03 D8 20 00 00 36 FE");
        // A write without pairs is still a frame: 7 bytes of header and checksum, to which each
        // pair adds four.
        QTest::newRow("empty write") << DeviceFrame::randomWrite({}) << hex("51 C4 07 00 00 03 32 FF");
        QTest::newRow("signed value") << DeviceFrame::randomWrite({{0x0001, 0xFFFF}})
                                      << hex("51 C4 0B 00 00 03 01 00 FF FF 2F FD");
        QTest::newRow("continuous write") << DeviceFrame::continuousWrite(0x20, {1, 2})
                                          << hex("51 C4 0F 00 00 05 20 00 02 00 01 00 02 00 03 FF");
    }
    void requests()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built.size(), DeviceFrame::RequestSize);
        QCOMPARE(built.toHex(' '), padded(expected, DeviceFrame::RequestSize).toHex(' '));
        // The request checksum is what Crc16 computes over the frame.
        const int length = static_cast<quint8>(built[2]) | (static_cast<quint8>(built[3]) << 8);
        const auto* bytes = reinterpret_cast<const uint8_t*>(built.constData());
        const quint16 stored = static_cast<quint8>(built[length - 1]) | (static_cast<quint8>(built[length]) << 8);
        // The call covers indices 0 to length - 2, but the id at index 0 adds nothing, since Crc16
        // leaves out the first byte it is given.
        QCOMPARE(CCRC::Crc(bytes, static_cast<unsigned>(length - 1), CRC16), uint32_t(stored));
    }

    void checksumClosesToZero()
    {
        // Frame bytes plus checksum always sum to 0 modulo 65536.
        QRandomGenerator rng(42);
        for (int round = 0; round < 200; ++round) {
            QList<RegisterWord> pairs;
            // The upper bound is exclusive, so n runs from 0 to 14; 14 pairs make 7 + 56 = 63
            // bytes, the most that fits. The fixed seed repeats the same frames on each run.
            const int n = rng.bounded(15);
            for (int i = 0; i < n; ++i)
                pairs.append({static_cast<quint16>(rng.bounded(0x10000)), static_cast<quint16>(rng.bounded(0x10000))});
            const QByteArray f = DeviceFrame::randomWrite(pairs);
            QCOMPARE(f.size(), 65);
            const int length = 7 + 4 * n;
            quint16 sum = 0;
            for (int i = 1; i <= length - 2; ++i)
                sum = static_cast<quint16>(sum + static_cast<quint8>(f[i]));
            const quint16 cs = static_cast<quint8>(f[length - 1]) | (static_cast<quint8>(f[length]) << 8);
            QCOMPARE(static_cast<quint16>(sum + cs), quint16(0));
            QVERIFY(DeviceFrame::parseRequest(f).has_value());
        }
    }

    void tooLargeFramesAreRefused()
    {
        QList<RegisterWord> pairs(15, RegisterWord{1, 1}); // 7 + 60 > 64
        // Has to be registered before the call that warns; the test fails if the warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not fit"));
        QVERIFY(DeviceFrame::randomWrite(pairs).isEmpty());
        QCOMPARE(DeviceFrame::randomWrite(pairs.mid(0, 14)).size(), 65);
    }

    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("expected");
        // The CRC-8 rows show the value before the final XOR with 0xFF. It starts at zero, so
        // empty input gives 0xFF, and byte 03 combines 01 and 02: 0x31 ^ 0x62 = 0x53.
        QTest::newRow("crc8 abc") << QByteArray("abc") << 0 << 0xB9u;
        QTest::newRow("crc8 empty") << QByteArray("") << 0 << 0xFFu;
        QTest::newRow("crc8 0x01") << hex("01") << 0 << (0x31u ^ 0xFF);
        QTest::newRow("crc8 0x03") << hex("03") << 0 << (0x53u ^ 0xFF);
        QTest::newRow("crc8 0x08") << hex("08") << 0 << (0x88u ^ 0xFF);
        QTest::newRow("crc8 0xFF") << hex("FF") << 0 << (0x67u ^ 0xFF);
        // Crc16 is the negated sum of the bytes after the first: 'b' + 'c' is 0x62 + 0x63 = 0xC5,
        // and 0x10000 - 0xC5 = 0xFF3B. The skipped 'a' stands where a request has its report id.
        QTest::newRow("crc16 abc") << QByteArray("abc") << 1 << 0xFF3Bu;
        QTest::newRow("crc32 check") << QByteArray("123456789") << 2 << 0xCBF43926u;
        QTest::newRow("unknown type") << QByteArray("abc") << 7 << 0xFFFFFFFFu;
    }
    void crc()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, type);
        QFETCH(uint, expected);
        QCOMPARE(CCRC::Crc(reinterpret_cast<const uint8_t*>(data.constData()), unsigned(data.size()), type), expected);
    }
    void crcNull()
    {
        // A null pointer gives 0 even with a nonzero length, while empty input that is not null
        // gives 0xFF from the CRC-8.
        QCOMPARE(CCRC::Crc8(nullptr, 5), 0u);
        QCOMPARE(CCRC::Crc16(nullptr, 5), 0u);
    }

    void parseRandomFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("9 bytes") << QByteArray(9, '\x01') << QByteArray("Data length too short to parse DataRandom structure.");
        QTest::newRow("L beyond input") << padded(hex("C4 40 00 00 04"), 20) << QByteArray("Data length mismatch");
        QTest::newRow("L zero") << padded(hex("C4 00 00 00 04"), 64) << QByteArray("Data length mismatch");
        QTest::newRow("L five") << padded(hex("C4 05 00 00 04"), 64) << QByteArray("Data length mismatch");
        // The length has to fit in what is left after the marker: 1 + 64 is 65, one more than the
        // 64 bytes given.
        QTest::newRow("L 64 with marker") << padded(hex("4B C4 40 00 00 04"), 64) << QByteArray("Data length mismatch");
        QTest::newRow("L 0xFFFF") << padded(hex("C4 FF FF 00 04"), 64) << QByteArray("Data length mismatch");
    }
    void parseRandomFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, message);
        DataRandom record;
        StderrCapture capture;
        const bool ok = ParseDataRandom(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()), record);
        const QByteArray err = capture.text();
        QVERIFY(!ok);
        QVERIFY2(err.contains(message), err.constData());
    }

    void parseRandomReply()
    {
        // Random-read reply for 0x1008 = 0 and 0x2027 = 5, as received (64 bytes).
        const QByteArray reply = padded(hex("C4 0F 00 00 04 08 10 00 00 27 20 05 00 AA BB"), 64);
        DataRandom r;
        QVERIFY(ParseDataRandom(reinterpret_cast<const uint8_t*>(reply.constData()), 64, r));
        // No marker precedes C4 here, so it is reported as 0. Length 15 gives (15 - 7) / 4 = 2
        // entries, split into parallel byte lists with two bytes per entry, low byte first.
        QCOMPARE(r.marker, uint8_t(0));
        QCOMPARE(r.length, uint16_t(15));
        QCOMPARE(r.entryCount(), 2);
        QCOMPARE(r.addresses, (std::vector<uint8_t>{0x08, 0x10, 0x27, 0x20}));
        QCOMPARE(r.values, (std::vector<uint8_t>{0x00, 0x00, 0x05, 0x00}));
        // The checksum bytes are copied out without being compared with the frame's sum.
        QCOMPARE(r.checksumLow, uint8_t(0xAA));
        QCOMPARE(r.checksumHigh, uint8_t(0xBB));

        uint8_t out[64];
        // Goes in as the size of the buffer and comes out as the bytes written: the marker plus
        // the 15 of the frame.
        int length = sizeof out;
        QVERIFY(r.toData(out, length));
        QCOMPARE(length, 16);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), length), QByteArray(1, '\0') + reply.left(15));

        int tooSmall = 15;
        StderrCapture capture;
        QVERIFY(!r.toData(out, tooSmall));
        QVERIFY(!r.toData(nullptr, length));
        QVERIFY(capture.text().contains("Buffer is null!"));
    }

    void parseContinuous_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("9 bytes") << QByteArray(9, '\x01') << false;
        QTest::newRow("L zero") << padded(hex("00 C4 00 00 00 06"), 64) << false;
        // Without values a continuous frame takes 11 bytes: start byte, two of length, a zero, the
        // command, and two each for address, count and checksum. Ten is one short.
        QTest::newRow("L ten") << padded(hex("00 C4 0A 00 00 06"), 64) << false;
        QTest::newRow("L 64 in 64 bytes") << padded(hex("00 C4 40 00 00 06"), 64) << false;
        QTest::newRow("L 63 in 64 bytes") << padded(hex("00 C4 3F 00 00 06"), 64) << true;
    }
    void parseContinuous()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        DataContinuous c;
        StderrCapture capture;
        QCOMPARE(ParseDataContinuous(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()), c), ok);
    }

    void parseContinuousReply()
    {
        // The version reply, led by a report id as the records expect.
        const QByteArray frame = hex("51 C4 11 00 00 06 0B 00 03 00 01 00 02 00 03 00 11 FF");
        DataContinuous c;
        QVERIFY(ParseDataContinuous(reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size()), c));
        QCOMPARE(c.startAddress, uint16_t(11));
        QCOMPARE(c.count, uint16_t(3));
        QCOMPARE(c.values, (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));
        QCOMPARE(c.checksumLow, uint8_t(0x11));
        QCOMPARE(c.checksumHigh, uint8_t(0xFF));
        uint8_t out[64];
        int length = sizeof out;
        QVERIFY(c.toData(out, length));
        // Unlike DataRandom, this record writes no leading byte, so 17 bytes come out for the 18
        // parsed.
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), length), frame.mid(1));
        int small = 10;
        StderrCapture capture;
        QVERIFY(!c.toData(out, small));
    }

    void replyReader_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("pairs");
        QTest::addColumn<QList<quint16>>("values");
        QTest::newRow("mode read") << padded(hex("C4 0B 00 00 04 08 10 00 00 15 FF"), 64) << 1 << QList<quint16>{};
        QTest::newRow("L below 11") << padded(hex("C4 0A 00 00 04 08 10 00 00"), 64) << 0 << QList<quint16>{};
        // A length of 255 would mean (255 - 7) / 4 = 62 pairs, but a 64-byte report holds (64 - 7)
        // / 4 = 14, so the count stops there.
        QTest::newRow("L huge capped") << padded(hex("C4 FF 00 00 04"), 64) << 14 << QList<quint16>{};
        QTest::newRow("PC version") << padded(hex("C4 11 00 00 06 0B 00 03 00 01 00 02 00 03 00 11 FF"), 64) << 0
                                    << QList<quint16>{1, 2, 3};
        // Length 13 leaves 13 - 11 = 2 bytes for values, so one word is read although the count
        // says 9.
        QTest::newRow("count beyond L") << padded(hex("C4 0D 00 00 06 10 00 09 00 01 00"), 64) << 0 << QList<quint16>{1};
        QTest::newRow("short report") << hex("C4 11 00 00 06 0B 00 03 00 01 00") << 0 << QList<quint16>{1};
    }
    void replyReader()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, pairs);
        QFETCH(QList<quint16>, values);
        const auto c = DeviceFrame::parseReply(reply);
        QVERIFY(c.has_value());
        // A random reply fills words and a continuous one fills values. A reply whose length
        // leaves no room for a pair still parses, with both lists empty.
        QCOMPARE(int(c->words.size()), pairs);
        QCOMPARE(c->values, values);
    }
    void replyReaderRefusesNonFrames()
    {
        QVERIFY(!DeviceFrame::parseReply(QByteArray()).has_value());
        QVERIFY(!DeviceFrame::parseReply(padded(hex("00 0B 00 00 04"), 64)).has_value());
    }

    void requestParserChecks_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<bool>("ok");
        QTest::newRow("good") << DeviceFrame::randomRead({0x1008}) << true;
        QTest::newRow("without id") << DeviceFrame::randomRead({0x1008}).mid(1, 64) << true;
        QByteArray bad = DeviceFrame::randomRead({0x1008});
        // Index 9 is the high byte of the checksum, so the stored 0xFF17 becomes 0x1817.
        bad[9] = 0x18;
        QTest::newRow("bad checksum") << bad << false;
        QTest::newRow("unknown command") << padded(hex("51 C4 07 00 00 09 34 FF"), 65) << false;
        QTest::newRow("wrong id") << padded(hex("52 C4 09 00 00 04 08 10 17 FF"), 65) << false;
        QTest::newRow("length past end") << hex("51 C4 40 00 00 04") << false;
        // The checksum is right here (0xE8 + 0xFF18 = 0x10000), so the refusal comes from the
        // payload, which is two bytes instead of a multiple of four.
        QTest::newRow("odd write payload") << padded(hex("51 C4 09 00 00 03 08 10 18 FF"), 65) << false;
    }
    void requestParserChecks()
    {
        QFETCH(QByteArray, report);
        QFETCH(bool, ok);
        QCOMPARE(DeviceFrame::parseRequest(report).has_value(), ok);
    }

    void replyBuilderRoundTrip()
    {
        FrameContent c;
        c.command = DeviceFrame::ContinuousRead;
        c.start = 16;
        c.values = {1, 0, 5};
        const QByteArray r = DeviceFrame::reply(c);
        // A reply has no report id, hence 64 bytes and not 65. Three words make the length 7 + 4 +
        // 2 * 3 = 17, and the byte sum 0xF4 makes the checksum 0xFF0C.
        QCOMPARE(r.size(), 64);
        QCOMPARE(r.left(17).toHex(' '), hex("C4 11 00 00 06 10 00 03 00 01 00 00 00 05 00 0C FF").toHex(' '));
    }
};

TB_TEST_GUILESS_MAIN(TestDeviceFrame)
#include "tst_deviceframe.moc"
