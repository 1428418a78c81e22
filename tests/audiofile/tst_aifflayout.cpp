// The AIFF reader's walk of a file's chunks and what it makes of the common
// chunk: the coding of AIFF and of AIFF-C (big- and little-endian integers,
// signed and unsigned 8 bits, fewer valid bits than the container, 32- and
// 64-bit floats, μ-law and A-law), the chunks in either order, the sound
// data's offset, the frame count of the common chunk against the data
// present, and codings it leaves to GStreamer; each read back to the first
// frame of the sine.
#include "AiffLayout.h"
#include "AudioFixtures.h"
#include "IffBytes.h"
#include "LayoutCheck.h"
#include "TestMain.h"
#include "WavCodec.h"

#include <QTemporaryDir>

#include <limits>

using namespace audiofixtures;
using namespace iffbytes;

namespace {

// 44100 as an 80-bit extended float.
const QByteArray kRate44100 = QByteArray::fromHex("400EAC44000000000000");

// Builds a common chunk in the order the reader expects: channels, frames, bits, then the ten-byte
// rate. Without a coding the body is AIFF's 18 bytes. The counts are written as given, so a row
// can state frames its sound data does not hold.
QByteArray comm(quint16 channels, quint32 frames, quint16 bits, const char* coding = nullptr)
{
    QByteArray body = be(channels, 2) + be(frames, 4) + be(bits, 2) + kRate44100;
    // AIFF-C adds the coding and its name as a counted string: a count of 0 and a pad byte, which
    // keeps the body even at 24 bytes.
    if (coding)
        body += QByteArray(coding, 4) + QByteArray(1, '\0') + QByteArray(1, '\0');
    return chunk("COMM", body);
}

// The offset and a block size of 0 come before the data. The filler is 7F, not zero, so a reader
// that ignored the offset would take loud samples for the first frame.
QByteArray ssnd(const QByteArray& data, quint32 offset = 0)
{
    return chunk("SSND", be(offset, 4) + be(0, 4) + QByteArray(int(offset), '\x7f') + data);
}

} // namespace

// Qt Test runs layouts() and rates() once for each row of their _data() functions; column names
// and types must match the QFETCH lines.
class TestAiffLayout : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("frames");
        // One frame of left -0.5 and right 0.25 in each coding.
        const QByteArray s16 = QByteArray::fromHex("C0002000");
        // The same pair as s16: C000 is -16384 of 32768, or -0.5, and 2000 is 8192, or 0.25.
        const QByteArray f32 = QByteArray::fromHex("BF0000003E800000");
        QTest::newRow("AIFF, 16 bits") << form("AIFF", comm(2, 1, 16) + ssnd(s16)) << true << 1;
        // One channel, so the two bytes are two frames; signed, C0 is -64 of 128, or -0.5.
        QTest::newRow("AIFF, 8 bits, signed") << form("AIFF", comm(1, 2, 8) + ssnd(QByteArray::fromHex("C0C0")))
                                             << true << 2;
        // The 20 valid bits sit at the top of three bytes, so the bytes equal those of the 24-bit
        // row.
        QTest::newRow("AIFF, 20 bits in 3 bytes")
            << form("AIFF", comm(2, 1, 20) + ssnd(QByteArray::fromHex("C00000200000"))) << true << 1;
        QTest::newRow("AIFF, 24 bits") << form("AIFF", comm(2, 1, 24) + ssnd(QByteArray::fromHex("C00000200000")))
                                       << true << 1;
        QTest::newRow("AIFF, 32 bits") << form("AIFF", comm(2, 1, 32) + ssnd(QByteArray::fromHex("C000000020000000")))
                                       << true << 1;
        QTest::newRow("AIFF-C, NONE") << form("AIFC", comm(2, 1, 16, "NONE") + ssnd(s16)) << true << 1;
        QTest::newRow("AIFF-C, sowt") << form("AIFC", comm(2, 1, 16, "sowt") + ssnd(QByteArray::fromHex("00C00020")))
                                      << true << 1;
        // Unsigned here: 40 is 64, and 64 - 128 is -64 of 128, again -0.5.
        QTest::newRow("AIFF-C, raw 8 bits") << form("AIFC", comm(1, 1, 8, "raw ") + ssnd(QByteArray::fromHex("40")))
                                            << true << 1;
        QTest::newRow("AIFF-C, fl32") << form("AIFC", comm(2, 1, 32, "fl32") + ssnd(f32)) << true << 1;
        // The coding alone has to give the four bytes a sample takes.
        QTest::newRow("AIFF-C, FL32 with a sample size of 0") << form("AIFC", comm(2, 1, 0, "FL32") + ssnd(f32))
                                                              << true << 1;
        QTest::newRow("AIFF-C, fl64")
            << form("AIFC", comm(2, 1, 64, "fl64") + ssnd(QByteArray::fromHex("BFE00000000000003FD0000000000000")))
            << true << 1;
        // G.711 in 8 bits, whatever the sample size says: Apple's writers
        // put the 16 bits a sample expands to there.
        QTest::newRow("AIFF-C, ulaw, sample size 16")
            << form("AIFC", comm(2, 1, 16, "ulaw") + ssnd(QByteArray::fromHex("0F9F"))) << true << 1;
        // A-law has no code for exactly these values: 3A expands to -16128 and 8A to 8064 of
        // 32768, about -0.49 and 0.25.
        QTest::newRow("AIFF-C, ALAW, sample size 8")
            << form("AIFC", comm(2, 1, 8, "ALAW") + ssnd(QByteArray::fromHex("3A8A"))) << true << 1;
        QTest::newRow("sound before the common chunk, an offset")
            << form("AIFF", chunk("NAME", "tone") + ssnd(s16, 4) + comm(2, 1, 16)) << true << 1;
        // The smaller count wins: 12 bytes hold three frames but one is stated; in the next row
        // nine are stated but 8 bytes hold two.
        QTest::newRow("more data than frames") << form("AIFF", comm(2, 1, 16) + ssnd(s16 + s16 + s16)) << true << 1;
        QTest::newRow("fewer data than frames") << form("AIFF", comm(2, 9, 16) + ssnd(s16 + s16)) << true << 2;
        // Left to GStreamer.
        QTest::newRow("AIFF-C, ima4") << form("AIFC", comm(1, 2, 16, "ima4") + ssnd(s16)) << false << 0;
        QTest::newRow("no common chunk") << form("AIFF", ssnd(s16)) << false << 0;
    }
    void layouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, reads);
        QFETCH(int, frames);
        QTemporaryDir dir;
        const QString path = writeBytes(dir.filePath("a.aiff"), file);
        const WavCodec::FilePtr f = layoutcheck::open(path);
        QVERIFY(f);
        WavCodec::Layout layout;
        // The WAV reader must refuse the file; the AIFF reader then works on the same open file
        // and the same layout.
        QVERIFY(!WavCodec::readLayout(f.get(), layout));
        // True even for the rows left to GStreamer: read() tells that the file is AIFF,
        // readsSamples() whether its samples can be read.
        QVERIFY(AiffLayout::read(f.get(), layout));
        QCOMPARE(WavCodec::readsSamples(layout), reads);
        if (!reads)
            return;
        QCOMPARE(layout.sampleRate, 44100u);
        QCOMPARE(int(layout.dataSize / layout.frameBytes()), frames);
        layoutcheck::firstFrame(layout, file);
    }

    void notAiff()
    {
        QTemporaryDir dir;
        // Another IFF form, a RIFF file and an empty one. The length 12 keeps the zero bytes, and
        // the literal is split because \x04 would otherwise take the 8 as a further hex digit.
        for (const QByteArray& bytes : {QByteArray("FORM\0\0\0\x04" "8SVX", 12), wavHeader(44100, 0), QByteArray()}) {
            const QString path = writeBytes(dir.filePath("b.aiff"), bytes);
            const WavCodec::FilePtr f = layoutcheck::open(path);
            WavCodec::Layout layout;
            QVERIFY(!AiffLayout::read(f.get(), layout));
        }
    }

    // The exponent is biased by 16383 and the mantissa's top bit is explicit. For 8000, 400B gives
    // 12 and FA00 is 64000, so 64000 * 2^(12 - 15) = 8000.
    void rates_data()
    {
        QTest::addColumn<QByteArray>("extended");
        QTest::addColumn<double>("rate");
        QTest::newRow("44100") << kRate44100 << 44100.0;
        QTest::newRow("48000") << QByteArray::fromHex("400EBB80000000000000") << 48000.0;
        QTest::newRow("8000") << QByteArray::fromHex("400BFA00000000000000") << 8000.0;
        QTest::newRow("22254.545") << QByteArray::fromHex("400DADDD1745D1745800") << 22254.545454545454;
        QTest::newRow("0") << QByteArray(10, '\0') << 0.0;
        // An exponent of all ones has no usable rate and comes back as 0.
        QTest::newRow("infinity") << QByteArray::fromHex("7FFF8000000000000000") << 0.0;
        // The sign is kept, so a caller can get a rate below zero.
        QTest::newRow("negative") << QByteArray::fromHex("C00EAC44000000000000") << -44100.0;
    }
    void rates()
    {
        QFETCH(QByteArray, extended);
        QFETCH(double, rate);
        QCOMPARE(AiffLayout::extended(reinterpret_cast<const uint8_t*>(extended.constData())), rate);
    }
};

TB_TEST_MAIN(TestAiffLayout)
#include "tst_aifflayout.moc"
