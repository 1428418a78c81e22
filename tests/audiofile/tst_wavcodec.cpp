// The WAV reader's walk of a file's chunks, in WAV and in Wave64, and what
// it makes of the format chunk: the sample's container from the block alignment (fewer valid bits
// than the container holds, 24 bits in 4 bytes without the extensible
// layout, an alignment that overflowed for a frame of many channels), the
// format chunk after the data, and the first frame read back as the sine;
// and G.711's expansion of its codes.
#include "AudioFixtures.h"
#include "LayoutCheck.h"
#include "TestMain.h"
#include "WavCodec.h"

#include <QTemporaryDir>

using namespace audiofixtures;

namespace {

// A format chunk's 16 defined bytes.
QByteArray fmtChunk(quint16 format, quint16 channels, quint32 rate, quint16 align, quint16 bits)
{
    QByteArray c("fmt ");
    QDataStream out(&c, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(16) << format << channels << rate << quint32(rate * align) << align << bits;
    return c;
}

QByteArray dataChunk(const QByteArray& body)
{
    QByteArray c("data");
    QDataStream out(&c, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(body.size());
    return c + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// The same chunks in Sony's Wave64: GUIDs, 64-bit sizes that count the
// 24-byte header, 8-byte alignment.
QByteArray w64Guid(const char* name)
{
    return QByteArray(name, 4) + QByteArray::fromHex("F3ACD3118CD100C04F8EDB8A");
}

QByteArray w64Chunk(const char* name, const QByteArray& body)
{
    QByteArray c = w64Guid(name);
    QDataStream out(&c, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint64(24 + body.size());
    c += body;
    return c + QByteArray(int((8 - c.size() % 8) % 8), '\0');
}

QByteArray w64(const QByteArray& chunks)
{
    QByteArray f = QByteArray("riff") + QByteArray::fromHex("2E91CF11A5D628DB04C10000");
    QDataStream out(&f, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint64(40 + chunks.size());
    return f + w64Guid("wave") + chunks;
}

QByteArray riff(const QByteArray& chunks)
{
    QByteArray f("RIFF");
    QDataStream out(&f, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(4 + chunks.size());
    return f + "WAVE" + chunks;
}

} // namespace

class TestWavCodec : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("containerBits");
        QTest::addColumn<int>("dataBytes");
        // One frame of 2 channels: left -0.5 and right 0.25 in each coding.
        const QByteArray s16("\x00\xc0\x00\x20", 4);
        const QByteArray s20("\x00\x00\xc0\x00\x00\x20", 6); // low 4 bits of each 3 bytes unused
        const QByteArray s24in32("\x00\x00\x00\xc0\x00\x00\x00\x20", 8);
        QTest::newRow("16 bits") << riff(fmtChunk(1, 2, 44100, 4, 16) + dataChunk(s16)) << true << 16 << 4;
        QTest::newRow("20 bits in 3 bytes") << riff(fmtChunk(1, 2, 44100, 6, 20) + dataChunk(s20)) << true << 24 << 6;
        QTest::newRow("12 bits in 2 bytes") << riff(fmtChunk(1, 2, 44100, 4, 12) + dataChunk(s16)) << true << 16 << 4;
        QTest::newRow("24 bits in 4 bytes") << riff(fmtChunk(1, 2, 44100, 8, 24) + dataChunk(s24in32)) << true << 32
                                            << 8;
        QTest::newRow("data before its format") << riff(dataChunk(s16) + fmtChunk(1, 2, 44100, 4, 16)) << true << 16
                                                << 4;
        QTest::newRow("data before its format, odd data, a list between")
            << riff(dataChunk(s20.left(3)) + QByteArray("LIST\x02\0\0\0ab", 10) + fmtChunk(1, 1, 44100, 3, 20))
            << true << 24 << 3;
        // An alignment that no whole container fits: the valid bits decide.
        QTest::newRow("alignment of no whole containers") << riff(fmtChunk(1, 2, 44100, 5, 16) + dataChunk(s16))
                                                          << true << 16 << 4;
        QTest::newRow("alignment smaller than the bits") << riff(fmtChunk(1, 2, 44100, 2, 16) + dataChunk(s16))
                                                         << true << 16 << 4;
        QTest::newRow("Wave64, 16 bits") << w64(w64Chunk("fmt ", fmtChunk(1, 2, 44100, 4, 16).mid(8))
                                                + w64Chunk("data", s16))
                                         << true << 16 << 4;
        // G.711 has no codes for -0.5 and 0.25: its nearest ones.
        QTest::newRow("mu-law") << riff(fmtChunk(7, 2, 44100, 2, 8) + dataChunk(QByteArray::fromHex("0F9F"))) << true
                                << 8 << 2;
        QTest::newRow("A-law") << riff(fmtChunk(6, 2, 44100, 2, 8) + dataChunk(QByteArray::fromHex("3A8A"))) << true
                               << 8 << 2;
        QTest::newRow("Wave64, odd data before its format")
            << w64(w64Chunk("data", s20.left(3)) + w64Chunk("fmt ", fmtChunk(1, 1, 44100, 3, 20).mid(8))) << true
            << 24 << 3;
        // Not read here: for GStreamer.
        QTest::newRow("no format chunk") << riff(dataChunk(s16)) << false << 16 << 4;
        QTest::newRow("float of 24 bits") << riff(fmtChunk(3, 2, 44100, 6, 24) + dataChunk(s20)) << false << 24 << 6;
        QTest::newRow("40 bits in 5 bytes") << riff(fmtChunk(1, 1, 44100, 5, 40) + dataChunk(QByteArray(5, '\0')))
                                            << false << 40 << 5;
    }
    void layouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, reads);
        QFETCH(int, containerBits);
        QFETCH(int, dataBytes);
        QTemporaryDir dir;
        const QString path = writeBytes(dir.filePath("a.wav"), file);
        QVERIFY(!path.isEmpty());
        const WavCodec::FilePtr f = layoutcheck::open(path);
        QVERIFY(f);
        WavCodec::Layout layout;
        QVERIFY(WavCodec::readLayout(f.get(), layout));
        QVERIFY(layout.hasData);
        QCOMPARE(int(layout.dataSize), dataBytes);
        QCOMPARE(WavCodec::readsSamples(layout), reads);
        QCOMPARE(int(layout.bitsPerSample), containerBits);
        if (!reads)
            return;
        QCOMPARE(layout.dataSize % layout.frameBytes(), uint64_t(0));
        layoutcheck::firstFrame(layout, file);
    }

    // G.711's expansions at known points: the ends of the range, zero (and
    // μ-law's negative zero), the smallest steps, and the first code of a
    // segment past the lowest. In μ-law a code's top bit set is positive; in
    // A-law once the code is XORed with 0x55.
    void g711_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("linear");
        const int mu = WavCodec::kFormatMulaw;
        const int a = WavCodec::kFormatAlaw;
        QTest::newRow("mu-law 0xFF, zero") << mu << 0xFF << 0;
        QTest::newRow("mu-law 0x7F, negative zero") << mu << 0x7F << 0;
        QTest::newRow("mu-law 0xFE, the smallest step") << mu << 0xFE << 8;
        QTest::newRow("mu-law 0xEF, the second segment") << mu << 0xEF << 132;
        QTest::newRow("mu-law 0x80, highest") << mu << 0x80 << 32124;
        QTest::newRow("mu-law 0x00, lowest") << mu << 0x00 << -32124;
        QTest::newRow("A-law 0xD5, the smallest positive") << a << 0xD5 << 8;
        QTest::newRow("A-law 0x55, the smallest negative") << a << 0x55 << -8;
        QTest::newRow("A-law 0xC5, the second segment") << a << 0xC5 << 264;
        QTest::newRow("A-law 0xAA, highest") << a << 0xAA << 32256;
        QTest::newRow("A-law 0x2A, lowest") << a << 0x2A << -32256;
    }
    void g711()
    {
        QFETCH(int, format);
        QFETCH(int, code);
        QFETCH(int, linear);
        WavCodec::Layout layout;
        layout.hasFormat = true;
        layout.format = uint16_t(format);
        layout.channels = 1;
        layout.bitsPerSample = 8;
        layout.validBits = 8;
        QVERIFY(WavCodec::readsSamples(layout));
        const uint8_t raw = uint8_t(code);
        float lr[2];
        WavCodec::toStereo(layout, &raw, 1, lr);
        QCOMPARE(lr[0], float(linear) / 32768.0f);
    }

    // A file of many channels, whose alignment overflowed its 16 bits, as
    // writers leave it: the container is the bits', and frames stay whole.
    void overflowedAlignment()
    {
        QTemporaryDir dir;
        const QString path = writeBytes(dir.filePath("wide.wav"), wavHeader(48000, 65535u * 8u, 65535, 64, 3)
                                                                      + QByteArray(65535 * 8, '\0'));
        const WavCodec::FilePtr f = layoutcheck::open(path);
        QVERIFY(f);
        WavCodec::Layout layout;
        QVERIFY(WavCodec::readLayout(f.get(), layout));
        QVERIFY(WavCodec::readsSamples(layout));
        QCOMPARE(int(layout.bitsPerSample), 64);
        QCOMPARE(layout.dataSize / layout.frameBytes(), uint64_t(1));
    }
};

TB_TEST_MAIN(TestWavCodec)
#include "tst_wavcodec.moc"
