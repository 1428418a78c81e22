/*
 * Checks the recorder from both sides: the bytes it writes to a WAV file, and what its static
 * readers make of WAV files good and bad. Recording tests start a numbered slot, feed it float
 * samples, stop it and only then examine the finished file, since the header has no real sizes
 * before that. Reading tests assemble files byte by byte with the helpers, which can also declare
 * false chunk sizes. The test files share one temporary directory, and table rows overwrite the
 * file of the row before.
 */
#include "TestMain.h"

#include "MacAudioRecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {
// Built with shifts, lowest byte first as WAV wants it, so the result does not depend on the byte
// order of the machine.
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}
QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    b[0] = char(v & 0xff);
    b[1] = char(v >> 8);
    return b;
}
// With declared left at -1 the size field holds the real body size; another value makes the header
// lie. It is 64 bits wide because 0xFFFFFFF0 would turn negative in an int and be taken for the
// default.
QByteArray chunk(const char* id, const QByteArray& body, qint64 declared = -1)
{
    QByteArray c(id, 4);
    c += le32(quint32(declared < 0 ? body.size() : declared));
    // A body of odd length gets a zero byte behind it, as RIFF keeps chunks on even offsets; the
    // size field does not count that byte.
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}
// The 16-byte PCM format: tag 1, channels, rate, bytes per second, bytes per frame, bits. For 2
// channels, 48000 and 16 bits that gives 192000 bytes per second and 4 per frame.
QByteArray fmtBody(quint16 channels, quint32 rate, quint16 bits)
{
    return le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8) + le16(bits);
}
QByteArray riff(const QByteArray& chunks)
{
    // The RIFF size covers the four letters WAVE and the chunks, but not its own eight-byte
    // header.
    return QByteArray("RIFF") + le32(quint32(chunks.size() + 4)) + QByteArray("WAVE") + chunks;
}
QByteArray pcm16(std::initializer_list<int> samples)
{
    QByteArray b;
    // Negative samples become two's complement: -8192 turns into 0xE000 and is stored as 00 E0.
    for (int s : samples)
        b += le16(quint16(qint16(s)));
    return b;
}
quint32 readLe32(const QByteArray& b, int at)
{
    // uchar first, because a plain char may be signed and a byte such as 0x80 would spread ones
    // over the higher bits.
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
        | quint32(uchar(b[at + 3])) << 24;
}
qint16 readS16(const QByteArray& b, int at)
{
    return qint16(quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8);
}
} // namespace

class TstMacAudioRecorder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(name); }
    std::string spath(const char* name) const { return path(name).toStdString(); }
    QByteArray readAll(const QString& p) const
    {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void writeFile(const QString& p, const QByteArray& bytes) const
    {
        QFile f(p);
        // A failed check leaves this helper, not the calling test; the test is marked failed but
        // runs on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed when f goes out of scope, before the caller opens it for
        // reading.
        f.write(bytes);
    }

private slots:
    void oneSecondGivesTheGoldenFile()
    {
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(10, true, spath("golden.wav"), 48000.0));
        QVERIFY(rec.isRecording(10));
        // While it records, the header carries placeholder sizes.
        QCOMPARE(MacAudioRecorder::wavHeaderInfo(spath("golden.wav"), nullptr), 0u);
        std::vector<float> l(480), r(480);
        for (int block = 0; block < 100; ++block) {
            for (int i = 0; i < 480; ++i) {
                l[i] = 0.5f;
                r[i] = -0.25f;
            }
            rec.feedStereo(10, l.data(), r.data(), 480);
        }
        // Polled rather than read once, so a duration that trails the feeds still gets there: 100
        // blocks of 480 frames are 48000 frames, or 1000 ms.
        QTRY_COMPARE(rec.recordDurationMs(10), 1000);
        rec.stopRecording(10);
        QVERIFY(!rec.isRecording(10));

        const QByteArray file = readAll(path("golden.wav"));
        // 44 header bytes plus 48000 frames of 4 bytes; the RIFF size below is 8 less, 192036.
        QCOMPARE(file.size(), 192044);
        QByteArray expected("RIFF");
        expected += le32(192036) + QByteArray("WAVEfmt ") + le32(16) + le16(1) + le16(2) + le32(48000) + le32(192000)
            + le16(4) + le16(16) + QByteArray("data") + le32(192000);
        QCOMPARE(file.left(44).toHex(), expected.toHex());
        // 0.5 * 32767 is 16383.5, which rounds to the even 16384; -0.25 * 32767 is -8191.75 and
        // gives -8192.
        QCOMPARE(readS16(file, 44), qint16(16384));
        QCOMPARE(readS16(file, 46), qint16(-8192));
        // Left sample of the last frame, at 44 + 47999 * 4.
        QCOMPARE(readS16(file, 192040), qint16(16384));
        // Once the slot is stopped, its duration and its peak both read as zero.
        QCOMPARE(rec.recordDurationMs(10), 0);
        QCOMPARE(rec.takePeak(10), 0.0f);
    }

    void samplesAreConvertedTo16Bit_data()
    {
        QTest::addColumn<float>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("half rounds to even") << 0.5f << 16384;
        QTest::newRow("minus quarter") << -0.25f << -8192;
        QTest::newRow("full scale") << 1.0f << 32767;
        // The scale is 32767 in both directions, so -32768 is not produced, even by values far
        // below the range.
        QTest::newRow("minus full scale") << -1.0f << -32767;
        QTest::newRow("above range clamps") << 1.5f << 32767;
        QTest::newRow("below range clamps") << -3.0f << -32767;
        QTest::newRow("NaN is silence") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("infinity clamps") << std::numeric_limits<float>::infinity() << 32767;
    }
    void samplesAreConvertedTo16Bit()
    {
        QFETCH(float, in);
        QFETCH(int, out);
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(1, false, spath("conv.wav"), 48000.0));
        rec.feedMono(1, &in, 1);
        rec.stopRecording(1);
        const QByteArray file = readAll(path("conv.wav"));
        // One frame of 4 bytes after the header: the mono feed is written to both channels,
        // although the slot was started with false.
        QCOMPARE(file.size(), 48);
        QCOMPARE(int(readS16(file, 44)), out);
        QCOMPARE(int(readS16(file, 46)), out);
    }

    void headerCarriesTheRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<quint32>("written");
        QTest::newRow("zero means 48000") << 0.0 << 48000u;
        QTest::newRow("negative means 48000") << -1.0 << 48000u;
        QTest::newRow("44100") << 44100.0 << 44100u;
        QTest::newRow("fraction truncated") << 96000.9 << 96000u;
    }
    void headerCarriesTheRate()
    {
        QFETCH(double, rate);
        QFETCH(quint32, written);
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(2, true, spath("rate.wav"), rate));
        rec.stopRecording(2);
        const QByteArray file = readAll(path("rate.wav"));
        // A recording without a feed still ends as a complete file, just the header with a data
        // size of 0 and a RIFF size of 36.
        QCOMPARE(file.size(), 44);
        QCOMPARE(readLe32(file, 24), written);
        // Bytes per second follow from the rate as written, after truncation: 96000.9 gives 96000
        // and 384000.
        QCOMPARE(readLe32(file, 28), written * 4);
        QCOMPARE(readLe32(file, 4), 36u);
        QCOMPARE(readLe32(file, 40), 0u);
    }

    void slotRules()
    {
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(3, true, spath("a.wav"), 48000));
        // A slot already recording refuses a second start, keeps its first file and does not
        // create the second one.
        QVERIFY(!rec.startRecording(3, true, spath("b.wav"), 48000));
        QVERIFY(rec.isRecording(3));
        QVERIFY(rec.anyRecording());
        QVERIFY(!QFile::exists(path("b.wav")));
        // An unwritable path fails and leaves the slot free.
        QVERIFY(!rec.startRecording(4, true, spath("no/such/dir/c.wav"), 48000));
        QVERIFY(!rec.isRecording(4));

        const float loud[4] = {0.1f, -0.8f, 0.3f, 0.2f};
        // The left channel gets 0.1 and -0.8, the right one 0.3 and 0.2, so the peak of 0.8 comes
        // from a negative sample.
        rec.feedStereo(3, loud, loud + 2, 2);
        QCOMPARE(rec.takePeak(3), 0.8f);
        // Taking the peak resets it, so a second call without new samples returns 0.
        QCOMPARE(rec.takePeak(3), 0.0f);
        // A broken source's infinite sample must not overflow the meter.
        const float inf = std::numeric_limits<float>::infinity();
        rec.feedMono(3, &inf, 1);
        QVERIFY(rec.takePeak(3) > 1.0f);
        rec.stopAll();
        QVERIFY(!rec.anyRecording());
        // Feeds of a slot that does not record are ignored.
        rec.feedMono(3, loud, 1);
        // Two stereo frames of 4 bytes and the one mono frame with the infinite sample; the feed
        // after stopAll() adds nothing.
        QCOMPARE(readAll(path("a.wav")).size(), 44 + 2 * 4 + 4);
    }

    void recordingWhileTheWriterLagsKeepsEverySample()
    {
        MacAudioRecorder rec;
        QVERIFY(rec.startRecording(12, true, spath("burst.wav"), 48000));
        // Five seconds arrive in a burst, far faster than a writer flushes.
        constexpr int kFrames = 5 * 48000;
        std::vector<float> l(512), r(512);
        for (int start = 0; start < kFrames; start += 512) {
            for (int i = 0; i < 512; ++i) {
                // A sawtooth from -15000 to 14999 that gives neighbouring frames different values,
                // so a lost, repeated or swapped block breaks the sequence.
                const int n = (start + i) % 30000 - 15000;
                // Divided by 32767, the scale used for writing, so the file holds exactly n;
                // reading divides by 32768, which is why the check below does too.
                l[i] = float(n) / 32767.0f;
                r[i] = -float(n) / 32767.0f;
            }
            rec.feedStereo(12, l.data(), r.data(), 512);
        }
        rec.stopRecording(12);
        std::vector<float> out;
        double rate = 0;
        const unsigned frames = MacAudioRecorder::decodeWavToFloatLR(spath("burst.wav"), out, &rate);
        // Whole blocks are fed, so the 240000 frames round up to 469 blocks of 512, or 240128
        // frames.
        QCOMPARE(frames, unsigned((kFrames + 511) / 512 * 512));
        QCOMPARE(rate, 48000.0);
        for (unsigned i = 0; i < frames; ++i) {
            const int n = int(i) % 30000 - 15000;
            if (out[2 * i] != float(n) / 32768.0f || out[2 * i + 1] != float(-n) / 32768.0f)
                QFAIL(qPrintable(QString("frame %1 out of order").arg(i)));
        }
    }

    void readingInChunksMatchesTheWhole()
    {
        QByteArray data;
        // Frame i holds i and -i, so a value tells both its frame and its side.
        for (int i = 0; i < 10000; ++i)
            data += pcm16({i, -i});
        writeFile(path("long.wav"), riff(chunk("fmt ", fmtBody(2, 44100, 16)) + chunk("data", data)));
        double rate = 0;
        QCOMPARE(MacAudioRecorder::wavHeaderInfo(spath("long.wav"), &rate), 10000u);
        QCOMPARE(rate, 44100.0);

        std::vector<float> whole, part, joined;
        QCOMPARE(MacAudioRecorder::decodeWavToFloatLR(spath("long.wav"), whole, nullptr), 10000u);
        for (unsigned long long start = 0; start < 10000; start += 4096) {
            const unsigned got = MacAudioRecorder::decodeWavChunkToFloatLR(spath("long.wav"), start, 4096, part, nullptr);
            // The chunks bring 4096, 4096 and 1808 frames; the last one is short because the file
            // ends.
            QCOMPARE(got, unsigned(std::min<unsigned long long>(4096, 10000 - start)));
            joined.insert(joined.end(), part.begin(), part.end());
        }
        QVERIFY(joined == whole);
        QCOMPARE(whole[2 * 9999], 9999.0f / 32768.0f);
        QCOMPARE(whole[2 * 9999 + 1], -9999.0f / 32768.0f);
        QCOMPARE(MacAudioRecorder::decodeWavChunkToFloatLR(spath("long.wav"), 9000, 4096, part, nullptr), 1000u);
        QCOMPARE(part.size(), size_t(2000));
        // A start right at the end is not an error: it returns 0 and empties the vector, which
        // still held the 1000 frames of the call before.
        QCOMPARE(MacAudioRecorder::decodeWavChunkToFloatLR(spath("long.wav"), 10000, 16, part, nullptr), 0u);
        QVERIFY(part.empty());
    }

    void damagedAndUnusualFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Frames according to the header and the file's size, against frames really converted; the
        // two differ for formats that are recognised but cannot be decoded.
        QTest::addColumn<unsigned>("counted");
        QTest::addColumn<unsigned>("decoded");
        QTest::addColumn<float>("firstLeft");
        QTest::addColumn<float>("firstRight");

        // Six samples make three stereo frames in 12 bytes; 16384 / 32768 reads as 0.5 and -8192
        // as -0.25.
        const QByteArray stereo = pcm16({16384, -8192, 1, 2, 3, 4});
        QTest::newRow("plain stereo") << riff(chunk("fmt ", fmtBody(2, 48000, 16)) + chunk("data", stereo)) << 3u << 3u
                                      << 0.5f << -0.25f;
        // The three letters are followed by a pad byte; a reader that steps by the declared size
        // alone would look for the data chunk one byte too early.
        QTest::newRow("odd chunk before data")
            << riff(chunk("fmt ", fmtBody(2, 48000, 16)) + chunk("LIST", "abc") + chunk("data", stereo)) << 3u << 3u
            << 0.5f << -0.25f;
        // The right value of the first frame is -0.5 as well, not the 0.25 of the next sample, so
        // mono is not taken for a stereo pair.
        QTest::newRow("mono gives left on both sides")
            << riff(chunk("fmt ", fmtBody(1, 48000, 16)) + chunk("data", pcm16({-16384, 8192}))) << 2u << 2u << -0.5f
            << -0.5f;
        // Six bytes at two per frame count as 3 frames, but the decoder delivers none.
        QTest::newRow("8-bit is counted, not decoded")
            << riff(chunk("fmt ", fmtBody(2, 48000, 8)) + chunk("data", QByteArray(6, 'x'))) << 3u << 0u << 0.f << 0.f;
        QTest::newRow("no data chunk") << riff(chunk("fmt ", fmtBody(2, 48000, 16))) << 0u << 0u << 0.f << 0.f;
        QTest::newRow("zero channels") << riff(chunk("fmt ", fmtBody(0, 48000, 16)) + chunk("data", stereo)) << 0u << 0u
                                       << 0.f << 0.f;
        QTest::newRow("not RIFF") << QByteArray("RIFX") + riff(chunk("data", stereo)).mid(4) << 0u << 0u << 0.f << 0.f;
        QTest::newRow("not WAVE") << QByteArray("RIFF") + le32(20) + QByteArray("AVI ") + chunk("data", stereo) << 0u
                                  << 0u << 0.f << 0.f;
        // Cut to 14 bytes, the chunk lacks the field with the bits per sample, and the file counts
        // as empty.
        QTest::newRow("format chunk too short")
            << riff(chunk("fmt ", fmtBody(2, 48000, 16).left(14)) + chunk("data", stereo)) << 0u << 0u << 0.f << 0.f;
        // The size claims almost 4 GB; the count must come from the 12 bytes really there.
        QTest::newRow("data size beyond the file")
            << riff(chunk("fmt ", fmtBody(2, 48000, 16)) + chunk("data", stereo, 0xFFFFFFF0ll)) << 3u << 3u << 0.5f
            << -0.25f;
        // 12 bytes are declared and 10 present: two whole frames count, and the half frame is
        // dropped.
        QTest::newRow("last frame cut off")
            << riff(chunk("fmt ", fmtBody(2, 48000, 16)) + chunk("data", stereo.left(10), 12)) << 2u << 2u << 0.5f
            << -0.25f;
        QTest::newRow("empty file") << QByteArray() << 0u << 0u << 0.f << 0.f;
    }
    void damagedAndUnusualFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(unsigned, counted);
        QFETCH(unsigned, decoded);
        QFETCH(float, firstLeft);
        QFETCH(float, firstRight);
        writeFile(path("t.wav"), bytes);
        double rate = -1;
        QCOMPARE(MacAudioRecorder::wavHeaderInfo(spath("t.wav"), &rate), counted);
        // The rate is filled in only when frames were counted; otherwise the caller's -1 stays as
        // it was.
        QCOMPARE(rate, counted ? 48000.0 : -1.0);
        // Starts with an old value, so a reader that fails without clearing the vector is caught
        // by the size check.
        std::vector<float> out{9.0f};
        QCOMPARE(MacAudioRecorder::decodeWavChunkToFloatLR(spath("t.wav"), 0, 4096, out, nullptr), decoded);
        QCOMPARE(out.size(), size_t(decoded * 2));
        if (decoded) {
            QCOMPARE(out[0], firstLeft);
            QCOMPARE(out[1], firstRight);
        }
        QCOMPARE(MacAudioRecorder::decodeWavToFloatLR(spath("t.wav"), out, nullptr), decoded);
    }

    // A path without a file gives zero frames from both readers, the same answer as an empty file.
    void missingFileReadsAsNothing()
    {
        std::vector<float> out;
        QCOMPARE(MacAudioRecorder::wavHeaderInfo(spath("missing.wav"), nullptr), 0u);
        QCOMPARE(MacAudioRecorder::decodeWavChunkToFloatLR(spath("missing.wav"), 0, 1, out, nullptr), 0u);
    }
};

TB_TEST_GUILESS_MAIN(TstMacAudioRecorder)
#include "tst_macaudiorecorder.moc"
