// The pipeline that decodes the kinds of libsndfile's element, on its own
// and in the ThreadSanitizer pass: a hand-written IRCAM file comes out as
// its samples, sample for sample, and ends where the file ends, not at the
// element's next 1024 frames; a decoding whose audio is never taken holds
// about a second and waits, and stops when it is deleted.
#include "DetachedWork.h"
#include "GstFileType.h"
#include "SndfileDecoding.h"
#include "TestMain.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

// A little-endian IRCAM file (as sox writes it) of 16-bit samples:
// sample(frame, channel).
QString ircam(const QString& path, quint32 rate, int channels, int frames, int (*sample)(int, int))
{
    QByteArray file(1024, '\0');
    auto* h = reinterpret_cast<uchar*>(file.data());
    qToLittleEndian<quint32>(0x0001A364u, h);
    float r = float(rate);
    quint32 bits;
    std::memcpy(&bits, &r, 4);
    qToLittleEndian<quint32>(bits, h + 4);
    qToLittleEndian<quint32>(quint32(channels), h + 8);
    qToLittleEndian<quint32>(2u, h + 12); // 16-bit integers
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            uchar s[2];
            qToLittleEndian<qint16>(qint16(sample(i, c)), s);
            file.append(reinterpret_cast<const char*>(s), 2);
        }
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size() ? path : QString();
}

int ramp(int i, int c)
{
    return c == 0 ? (i * 7) % 20000 - 10000 : -((i * 3) % 16000);
}

} // namespace

class TestSndfileDecoding : public QObject
{
    Q_OBJECT

private slots:
    // The pipelines are torn down on threads of their own: all have ended
    // before the test does.
    void cleanupTestCase() { QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 60000); }
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void takesWhatSfdecTakesFirst()
    {
        const QString file = ircam(m_dir.filePath("a.sf"), 48000, 2, 10, ramp);
        const GstFileType type = GstFileType::of(file);
        QCOMPARE(type.type, QByteArray("audio/x-ircam"));
        QVERIFY(SndfileDecoding::takes(type));
        QCOMPARE(type.kind, GstFileType::Kind::Audio);
    }

    // 48 kHz in and out: nothing resamples, and 16-bit samples are exact
    // as floats. 3000 frames are two whole reads of the element and a part
    // of a third; 1024 are one whole read.
    void decodesTheSamplesAndEndsWithTheFile_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::newRow("stereo, a part of a read at the end") << 2 << 3000;
        QTest::newRow("mono, whole reads") << 1 << 1024;
    }
    void decodesTheSamplesAndEndsWithTheFile()
    {
        QFETCH(int, channels);
        QFETCH(int, frames);
        const QString file = ircam(m_dir.filePath("ramp.sf"), 48000, channels, frames, ramp);
        QVERIFY(!file.isEmpty());
        SndfileDecoding decoding(file);
        std::vector<float> lr;
        connect(&decoding, &SndfileDecoding::audioReady, this, [&] {
            std::vector<float> piece;
            decoding.takeAudio(piece);
            lr.insert(lr.end(), piece.begin(), piece.end());
        });
        QSignalSpy ended(&decoding, &SndfileDecoding::ended);
        QSignalSpy failed(&decoding, &SndfileDecoding::failed);
        decoding.start();
        QVERIFY(ended.wait(10000));
        QCOMPARE(failed.count(), 0);
        std::vector<float> rest;
        decoding.takeAudio(rest);
        lr.insert(lr.end(), rest.begin(), rest.end());
        QCOMPARE(int(lr.size()), 2 * frames);
        for (int i = 0; i < frames; ++i) {
            const float left = float(ramp(i, 0)) / 32768.0f;
            QCOMPARE(lr[size_t(2 * i)], left);
            QCOMPARE(lr[size_t(2 * i + 1)], channels == 1 ? left : float(ramp(i, 1)) / 32768.0f);
        }
    }

    // Ten seconds, never taken: the streaming thread holds about a second
    // and waits for room. Deleting the decoding lets it go and ends it.
    void untakenAudioWaitsAndDeletingStopsIt()
    {
        const QString file = ircam(m_dir.filePath("long.sf"), 48000, 2, 480000, ramp);
        QVERIFY(!file.isEmpty());
        auto decoding = std::make_unique<SndfileDecoding>(file);
        QSignalSpy ready(decoding.get(), &SndfileDecoding::audioReady);
        QSignalSpy ended(decoding.get(), &SndfileDecoding::ended);
        decoding->start();
        QVERIFY(ready.wait(10000));
        // A second's worth cannot end ten seconds: it stays short of the end.
        QVERIFY(!ended.wait(500));
        std::vector<float> held;
        decoding->takeAudio(held);
        QVERIFY2(held.size() <= size_t(2 * 48000 + 2 * 4096), qPrintable(QString::number(held.size())));
        decoding.reset();
    }

    void missingFileFails()
    {
        SndfileDecoding decoding(m_dir.filePath("missing.sf"));
        QSignalSpy failed(&decoding, &SndfileDecoding::failed);
        decoding.start();
        QCOMPARE(failed.count(), 0);
        QVERIFY(failed.wait(10000));
    }

private:
    QTemporaryDir m_dir;
};

TB_TEST_MAIN(TestSndfileDecoding)
#include "tst_sndfiledecoding.moc"
