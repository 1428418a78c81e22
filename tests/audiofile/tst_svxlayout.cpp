// The 8SVX reader's walk of a file's chunks: the voice header's rate and
// packing, the channel chunk, the body of one channel or of two one after
// the other, the first octave of an instrument, and what it leaves to
// GStreamer; and a stereo body decoded sample for sample as left and right,
// also when the file is cut short inside the right channel.
#include "AudioFileDecoder.h"
#include "AudioFixtures.h"
#include "IffBytes.h"
#include "SvxLayout.h"
#include "TestMain.h"
#include "WavCodec.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace audiofixtures;
using namespace iffbytes;

namespace {

// The voice header: `samples` in the one-shot part of the first octave,
// the rate, the octaves and the packing (1: Fibonacci deltas).
QByteArray vhdr(quint32 samples, quint16 rate, int octaves = 1, int packing = 0)
{
    return chunk("VHDR", be(samples, 4) + be(0, 4) + be(0, 4) + be(rate, 2) + QByteArray(1, char(octaves))
                             + QByteArray(1, char(packing)) + be(0x10000, 4));
}

QByteArray chan(quint32 channels)
{
    return chunk("CHAN", be(channels, 4));
}

QByteArray svx(const QByteArray& chunks)
{
    return form("8SVX", chunks);
}

// Signed 8-bit samples: i * step, from `first`.
QByteArray ramp(int count, int first, int step)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i * step));
    return b;
}

} // namespace

class TestSvxLayout : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("planeBytes");
        const QByteArray four = ramp(4, 0, 1);
        QTest::newRow("mono") << svx(vhdr(4, 16000) + chunk("BODY", four)) << true << 1 << 4 << 0;
        QTest::newRow("mono, an odd body and a chunk after it")
            << svx(vhdr(3, 16000) + chunk("BODY", ramp(3, 0, 1)) + chunk("ANNO", "x")) << true << 1 << 3 << 0;
        QTest::newRow("stereo") << svx(vhdr(2, 16000) + chan(6) + chunk("BODY", four)) << true << 2 << 2 << 2;
        QTest::newRow("the left channel alone") << svx(vhdr(4, 16000) + chan(2) + chunk("BODY", four)) << true << 1
                                                << 4 << 0;
        QTest::newRow("names and annotations before the body")
            << svx(chunk("NAME", "tone") + vhdr(4, 16000) + chunk("ANNO", "by hand") + chunk("BODY", four)) << true
            << 1 << 4 << 0;
        QTest::newRow("three octaves: the first") << svx(vhdr(2, 16000, 3) + chunk("BODY", ramp(14, 0, 1))) << true
                                                  << 1 << 2 << 0;
        QTest::newRow("a body cut short") << svx(vhdr(4, 16000) + chunk("BODY", four)).chopped(2) << true << 1 << 2
                                          << 0;
        // Left to GStreamer, or no sound at all.
        QTest::newRow("Fibonacci deltas") << svx(vhdr(4, 16000, 1, 1) + chunk("BODY", four)) << false << 1 << 0 << 0;
        QTest::newRow("no voice header") << svx(chunk("BODY", four)) << false << 1 << 0 << 0;
        QTest::newRow("a rate of 0") << svx(vhdr(4, 0) + chunk("BODY", four)) << false << 1 << 0 << 0;
    }
    void layouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, reads);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, planeBytes);
        QTemporaryDir dir;
        const QString path = writeBytes(dir.filePath("a.8svx"), file);
        const WavCodec::FilePtr f(std::fopen(QFile::encodeName(path).constData(), "rb"));
        QVERIFY(f);
        WavCodec::Layout layout;
        QVERIFY(SvxLayout::read(f.get(), layout));
        QCOMPARE(WavCodec::readsSamples(layout), reads);
        if (!reads)
            return;
        QCOMPARE(layout.sampleRate, 16000u);
        QCOMPARE(int(layout.channels), channels);
        QCOMPARE(int(layout.dataSize / layout.frameBytes()), frames);
        QCOMPARE(int(layout.planeBytes), planeBytes);
    }

    void notSvx()
    {
        QTemporaryDir dir;
        for (const QByteArray& bytes : {QByteArray("FORM\0\0\0\x04" "AIFF", 12), wavHeader(44100, 0), QByteArray()}) {
            const QString path = writeBytes(dir.filePath("b.8svx"), bytes);
            const WavCodec::FilePtr f(std::fopen(QFile::encodeName(path).constData(), "rb"));
            WavCodec::Layout layout;
            QVERIFY(!SvxLayout::read(f.get(), layout));
        }
    }

    // At 48 kHz, without a resampler between: the first half of the body is
    // the left channel, the second the right, sample for sample. Cut inside
    // the right channel, the file ends where both channels still have
    // samples.
    void stereoBodyDecodesAsLeftAndRight_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("frames");
        QTest::newRow("whole") << 0 << 100;
        QTest::newRow("cut inside the right channel") << 40 << 60;
    }
    void stereoBodyDecodesAsLeftAndRight()
    {
        QFETCH(int, cut);
        QFETCH(int, frames);
        QTemporaryDir dir;
        const QByteArray file = svx(vhdr(100, 48000) + chan(6) + chunk("BODY", ramp(100, -50, 1) + ramp(100, 20, -1)));
        const QString path = writeBytes(dir.filePath("stereo.8svx"), file.chopped(cut));
        AudioFileDecoder decoder(path);
        QSignalSpy done(&decoder, &AudioFileDecoder::done);
        decoder.start();
        QVERIFY(done.wait(10000));
        QVERIFY2(decoder.succeeded(), qPrintable(decoder.errorText()));
        QCOMPARE(int(decoder.frames()), frames);
        for (int i = 0; i < frames; ++i) {
            QCOMPARE(decoder.samples()[size_t(2 * i)], float(-50 + i) / 128.0f);
            QCOMPARE(decoder.samples()[size_t(2 * i + 1)], float(20 - i) / 128.0f);
        }
    }
};

TB_TEST_MAIN(TestSvxLayout)
#include "tst_svxlayout.moc"
