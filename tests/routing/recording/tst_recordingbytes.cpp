#include "TestMain.h"

#include "MacAudioRecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <vector>

namespace {
// Pseudo-random samples beyond full scale, with rounding ties, NaN,
// infinities, denormals and signed zeros mixed in.
std::vector<float> knownSamples(unsigned n, uint32_t seed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -3.0f, nan, inf, -inf, 1e-40f, -0.0f, 0.0f,
                              16383.5f / 32767.0f, -0.25f, 0.99999f};
    std::vector<float> v(n);
    uint32_t x = seed;
    for (unsigned i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = i % 17 == 0 ? specials[(i / 17) % 15] : float(x >> 8) / float(1u << 24) * 2.5f - 1.25f;
    }
    return v;
}

// The known input: stereo and mono blocks of uneven length, 2099 frames.
void feedKnownInput(MacAudioRecorder& rec, int slot)
{
    const auto pool = knownSamples(8192, 0x12345678u);
    const unsigned sizes[] = {1, 7, 480, 512, 3, 1024, 64};
    unsigned offset = 0;
    for (int block = 0; block < 9; ++block) {
        const unsigned n = sizes[block % 7];
        if (block % 2 == 0)
            rec.feedStereo(slot, pool.data() + offset, pool.data() + offset + n, n);
        else
            rec.feedMono(slot, pool.data() + offset, n);
        offset = (offset + 2 * n) % 4096;
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// What the recorder writes for a known input, byte for byte: the reference
// file was written by the recorder before its producers fed the ring in
// place and its writer converted blocks at a time.
class TstRecordingBytes : public QObject
{
    Q_OBJECT

private slots:
    void knownInputGivesTheReferenceFile_data()
    {
        QTest::addColumn<bool>("oneCycle");
        QTest::newRow("one feed call per block") << false;
        QTest::newRow("all blocks through one cycle's feeder") << true;
    }
    void knownInputGivesTheReferenceFile()
    {
        QFETCH(bool, oneCycle);
        QTemporaryDir dir;
        const QString path = dir.filePath("known.wav");
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(1, true, path.toStdString(), 48000.0));
        if (oneCycle) {
            // The output cycle's way: one view of the slots for the whole cycle.
            MacAudioRecorder::Feeder feeder(rec);
            const auto pool = knownSamples(8192, 0x12345678u);
            const unsigned sizes[] = {1, 7, 480, 512, 3, 1024, 64};
            unsigned offset = 0;
            for (int block = 0; block < 9; ++block) {
                const unsigned n = sizes[block % 7];
                if (block % 2 == 0)
                    feeder.feedStereo(1, pool.data() + offset, pool.data() + offset + n, n);
                else
                    feeder.feedMono(1, pool.data() + offset, n);
                offset = (offset + 2 * n) % 4096;
            }
        } else {
            feedKnownInput(rec, 1);
        }
        rec.stopRecording(1);

        const QByteArray written = readAll(path);
        const QByteArray reference = readAll(QString(TB_RECORDING_DATA) + QStringLiteral("/known-input.wav"));
        QCOMPARE(reference.size(), 44 + 2099 * 4);
        QCOMPARE(written.size(), reference.size());
        for (int i = 0; i < reference.size(); ++i)
            if (written[i] != reference[i])
                QFAIL(qPrintable(QString("byte %1 (frame %2): %3, expected %4")
                                     .arg(i)
                                     .arg((i - 44) / 4)
                                     .arg(int(uchar(written[i])))
                                     .arg(int(uchar(reference[i])))));
    }

    void peakOfTheKnownInput()
    {
        // The meter reads what the block's largest sample was, infinities
        // capped, NaN left out: 1e6 is the cap on what the meter keeps.
        QTemporaryDir dir;
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(1, true, dir.filePath("peak.wav").toStdString(), 48000.0));
        feedKnownInput(rec, 1);
        QCOMPARE(rec.takePeak(1), 1.0e6f);
        const float stereo[4] = {std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.75f,
                                 std::numeric_limits<float>::quiet_NaN()};
        // Left NaN drops its frame; right NaN leaves the left sample.
        rec.feedStereo(1, stereo, stereo + 2, 2);
        QCOMPARE(rec.takePeak(1), 0.25f);
        rec.stopRecording(1);
    }
};

TB_TEST_GUILESS_MAIN(TstRecordingBytes)
#include "tst_recordingbytes.moc"
