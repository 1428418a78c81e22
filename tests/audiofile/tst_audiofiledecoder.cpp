// The shared audio file decoder on its own: its frame limit, kept while it
// decodes (a WAV file refused from its header before anything is read, a
// compressed file stopped where it passes the limit) and nothing kept of a
// refused file; the interleaving of decoded buffers; a replaced decoder; a
// decoding that stalls; the reason given for a file that is no audio; float
// samples beyond the float range.
#include "AudioFileDecoder.h"
#include "AudioFixtures.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

using namespace audiofixtures;

namespace {

// Decodes the file with the limit given and waits until it is done.
// Decodes FILE to its end; mostProgressed, when given, takes the most frames
// that a progress report told.
std::unique_ptr<AudioFileDecoder> decode(const QString& file, int64_t limit = AudioFileDecoder::DefaultFrameLimit,
                                         qint64* mostProgressed = nullptr)
{
    auto decoder = std::make_unique<AudioFileDecoder>(file);
    decoder->setFrameLimit(limit);
    if (mostProgressed) {
        *mostProgressed = 0;
        QObject::connect(decoder.get(), &AudioFileDecoder::progressed, decoder.get(),
                         [mostProgressed](qint64 frames) { *mostProgressed = std::max(*mostProgressed, frames); });
    }
    QSignalSpy done(decoder.get(), &AudioFileDecoder::done);
    decoder->start();
    if (!done.wait(30000))
        qWarning("no end to decoding %s", qPrintable(file));
    return decoder;
}

// The CPU time of the whole process so far, every thread's.
qint64 processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

Q_DECLARE_METATYPE(AudioFileDecoder::Outcome)

class TestAudioFileDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void appendStereo_data()
    {
        QTest::addColumn<QList<float>>("samples");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<float>>("expected");
        QTest::newRow("mono doubled") << QList<float>{0.1f, 0.2f} << 1 << QList<float>{0.1f, 0.1f, 0.2f, 0.2f};
        QTest::newRow("stereo kept") << QList<float>{0.1f, 0.2f, 0.3f, 0.4f} << 2
                                     << QList<float>{0.1f, 0.2f, 0.3f, 0.4f};
        QTest::newRow("four channels: first two")
            << QList<float>{0.1f, 0.2f, 9.f, 9.f, 0.3f, 0.4f, 9.f, 9.f} << 4 << QList<float>{0.1f, 0.2f, 0.3f, 0.4f};
        QTest::newRow("no channels") << QList<float>{0.1f, 0.2f} << 0 << QList<float>{};
        QTest::newRow("partial frame dropped") << QList<float>{0.1f, 0.2f, 0.3f} << 2 << QList<float>{0.1f, 0.2f};
    }
    void appendStereo()
    {
        QFETCH(QList<float>, samples);
        QFETCH(int, channels);
        QFETCH(QList<float>, expected);
        // Appended after what the list holds.
        std::vector<float> out{0.5f, 0.5f};
        AudioFileDecoder::appendStereo(out, samples.constData(), samples.size(), channels);
        expected.prepend(0.5f);
        expected.prepend(0.5f);
        QCOMPARE(QList<float>(out.begin(), out.end()), expected);
    }

    // 1 MiB of samples declared at 1 Hz, 73 hours at 48 kHz: refused from
    // the header, before a sample is read or any room taken for one.
    void oneHertzWavIsRefusedBeforeReading()
    {
        const QString file =
            writeBytes(m_dir.filePath("one_hertz.wav"), wavHeader(1, 1 << 20) + sineBytes(1 << 18, 1));
        const auto decoder = decode(file);
        QCOMPARE(decoder->outcome(), AudioFileDecoder::Outcome::TooLong);
        QCOMPARE(decoder->mostHeldFrames(), int64_t(0));
        QCOMPARE(decoder->samples().capacity(), size_t(0));
        QVERIFY(decoder->errorText().contains("1 Hz"));
    }

    // The limit itself: a WAV of exactly the limit passes, one frame less
    // does not; at another rate, the frames it becomes at 48 kHz count.
    void wavAtTheLimit_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("48 kHz, at the limit") << 48000u << 4800 << 4800 << true;
        QTest::newRow("48 kHz, one frame over") << 48000u << 4800 << 4799 << false;
        QTest::newRow("24 kHz, at the limit") << 24000u << 2400 << 4800 << true;
        QTest::newRow("24 kHz, over") << 24000u << 2400 << 4799 << false;
    }
    void wavAtTheLimit()
    {
        QFETCH(quint32, rate);
        QFETCH(int, frames);
        QFETCH(int, limit);
        QFETCH(bool, decoded);
        const QString file =
            writeBytes(m_dir.filePath("limit.wav"), wavHeader(rate, quint32(frames) * 4) + sineBytes(frames, rate));
        const auto decoder = decode(file, limit);
        QCOMPARE(decoder->succeeded(), decoded);
        QCOMPARE(int(decoder->frames()), decoded ? 4800 : 0);
        QVERIFY(decoder->mostHeldFrames() <= limit + 256);
        if (!decoded)
            QCOMPARE(decoder->mostHeldFrames(), int64_t(0));
    }

    // A compressed file tells no exact length up front: its decoding stops
    // where it passes the limit, and lets go of what it held.
    void compressedFileStopsAtTheLimit()
    {
        const QString file = soxFile(m_dir.filePath("two_seconds.flac"), 44100, 2, 2.0);
        QVERIFY(!file.isEmpty());
        const int64_t limit = 48000;
        qint64 mostSeen = 0;
        const auto decoder = decode(file, limit, &mostSeen);
        QCOMPARE(decoder->outcome(), AudioFileDecoder::Outcome::TooLong);
        QVERIFY(mostSeen > 0);
        QVERIFY2(mostSeen <= limit, qPrintable(QString::number(mostSeen)));
        QVERIFY2(decoder->mostHeldFrames() <= limit, qPrintable(QString::number(decoder->mostHeldFrames())));
        QCOMPARE(decoder->samples().capacity(), size_t(0));
        QSignalSpy doneAgain(decoder.get(), &AudioFileDecoder::done);
        QTest::qWait(100); // the rest of the file must not come after the end
        QCOMPARE(doneAgain.count(), 0);
        QCOMPARE(decoder->samples().capacity(), size_t(0));

        // The same file within a limit that holds it.
        const auto whole = decode(file, 2 * limit + 4800);
        QVERIFY(whole->succeeded());
        QVERIFY(std::abs(int(whole->frames()) - 96000) <= 16);
    }

    // A file whose container states a length past the limit is refused as
    // soon as that length is told: decoding up to the limit would have handed
    // over ten seconds first.
    void statedLengthPastTheLimitIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("FLAC") << soxFile(m_dir.filePath("minute.flac"), 44100, 2, 60);
        QTest::newRow("Ogg Vorbis") << soxFile(m_dir.filePath("minute.ogg"), 44100, 2, 60);
        QTest::newRow("AAC in MP4") << gstFile(m_dir.filePath("minute.m4a"), 44100, 2, 60);
        const QString mp3 = gstFile(m_dir.filePath("minute.mp3"), 44100, 2, 60, true);
        QTest::newRow("MP3 with its frame count") << mp3;
        // A tag larger than the first look at a file.
        QFile plain(mp3);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QTest::newRow("the same after an ID3v2 tag of 100 KiB")
            << writeBytes(m_dir.filePath("tagged.mp3"), id3Tag(100 * 1024) + plain.readAll());
    }
    void statedLengthPastTheLimitIsRefusedAtOnce()
    {
        QFETCH(QString, file);
        QVERIFY(!file.isEmpty());
        const int64_t limit = 10 * AudioFileDecoder::SampleRate;
        qint64 mostSeen = 0;
        const auto decoder = decode(file, limit, &mostSeen);
        QCOMPARE(decoder->outcome(), AudioFileDecoder::Outcome::TooLong);
        QVERIFY2(mostSeen < limit / 10, qPrintable(QString("%1 frames decoded first").arg(mostSeen)));
        QCOMPARE(decoder->samples().capacity(), size_t(0));
    }

    // The room for a compressed file's samples is taken once: they never move
    // while they grow, as each move holds the old room and the new together
    // (two copies of a long clip). Whether the file states its length or not.
    void samplesNeverMoveWhileTheyGrow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP3 without its frame count") << gstFile(m_dir.filePath("grows.mp3"), 44100, 2, 40);
        QTest::newRow("MP3 with its frame count") << gstFile(m_dir.filePath("grows_counted.mp3"), 44100, 2, 40, true);
    }
    void samplesNeverMoveWhileTheyGrow()
    {
        QFETCH(QString, file);
        QVERIFY(!file.isEmpty());
        auto decoder = std::make_unique<AudioFileDecoder>(file);
        QSet<const float*> places;
        connect(decoder.get(), &AudioFileDecoder::progressed, this,
                [&] { places.insert(decoder->samples().data()); });
        QSignalSpy done(decoder.get(), &AudioFileDecoder::done);
        decoder->start();
        QVERIFY(done.wait(30000));
        QVERIFY(decoder->succeeded());
        QCOMPARE(places.size(), 1);
        // Decoded, a clip far shorter than the room taken for it keeps no
        // more than a little of that room.
        const std::vector<float>& samples = decoder->samples();
        QVERIFY2(samples.capacity() <= 4 * samples.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(samples.size()).arg(samples.capacity())));
    }

    // An MP3 without its frame count that opens with five seconds of silence:
    // GStreamer guesses its length from the bitrate of the first frames, more
    // than twice its 30 s (69 s when this was written), past the limit of
    // 45 s that the file itself keeps. The guess refuses nothing.
    void guessedLengthRefusesNothing()
    {
        const QString source = m_dir.filePath("quiet opening.wav");
        QVERIFY(run("sox", {"-r", "44100", "-c", "2", "-n", "-b", "16", source, "synth", "25", "whitenoise", "vol",
                            "0.3", "pad", "5"}));
        const QString file = gstEncode(source, m_dir.filePath("quiet opening.mp3"));
        QVERIFY(!file.isEmpty());
        const auto decoder = decode(file, 45 * AudioFileDecoder::SampleRate);
        QCOMPARE(decoder->outcome(), AudioFileDecoder::Outcome::Decoded);
        QVERIFY2(std::abs(int(decoder->frames()) - 30 * AudioFileDecoder::SampleRate) < 7000,
                 qPrintable(QString::number(decoder->frames())));
    }

    // A frame of 600 channels of 64-bit float (4800 bytes): the first two
    // channels of each frame make the clip, whatever the others hold.
    void wideFramesKeepTheirFirstTwoChannels()
    {
        const int frames = 300;
        const quint16 channels = 600;
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        for (int i = 0; i < frames; ++i) {
            out << double(i) / 1000 << -double(i) / 1000;
            for (int c = 2; c < channels; ++c)
                out << 0.9;
        }
        const QString file = writeBytes(m_dir.filePath("wide.wav"),
                                        wavHeader(48000, quint32(data.size()), channels, 64, 3) + data);
        const auto decoder = decode(file);
        QVERIFY(decoder->succeeded());
        QCOMPARE(int(decoder->frames()), frames);
        for (int i = 0; i < frames; ++i) {
            QCOMPARE(decoder->samples()[size_t(2 * i)], float(double(i) / 1000));
            QCOMPARE(decoder->samples()[size_t(2 * i + 1)], float(-double(i) / 1000));
        }
    }

    // A file GStreamer neither decodes nor refuses (it mostly stays
    // prerolling on a GIF, and now and then on the head of a video container)
    // ends within the stall time, keeping nothing, with the reason it gets
    // when GStreamer does refuse it: a picture is no audio, the head of a kind
    // that carries audio cannot be decoded. The FLV head goes three times in
    // one process, as it stalled one decoding of three. Afterwards no thread
    // of the torn-down pipeline goes on working.
    void stalledDecodingEnds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("times");
        QTest::addColumn<AudioFileDecoder::Outcome>("outcome");
        QTest::newRow("GIF image") << imageFile(m_dir.filePath("image.gif"), "gif") << 1
                                   << AudioFileDecoder::Outcome::NotAudio;
        QTest::newRow("FLV head, three times") << writeBytes(m_dir.filePath("head.flv"), "FLV\"") << 3
                                               << AudioFileDecoder::Outcome::Failed;
    }
    void stalledDecodingEnds()
    {
        QFETCH(QString, file);
        QFETCH(int, times);
        QFETCH(AudioFileDecoder::Outcome, outcome);
        QVERIFY(!file.isEmpty());
        for (int i = 0; i < times; ++i) {
            auto decoder = std::make_unique<AudioFileDecoder>(file);
            QSignalSpy done(decoder.get(), &AudioFileDecoder::done);
            decoder->start();
            QVERIFY2(done.wait(AudioFileDecoder::DefaultStallMs + 5000), qPrintable(QString("decoding %1").arg(i)));
            QCOMPARE(decoder->outcome(), outcome);
            QCOMPARE(decoder->samples().capacity(), size_t(0));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A streaming thread left spinning would take most of a core.
        const qint64 before = processCpuMs();
        QTest::qWait(1000);
        const qint64 spent = processCpuMs() - before;
        QVERIFY2(spent < 400, qPrintable(QString("%1 ms of CPU in a second at rest").arg(spent)));
    }

    // GStreamer calls a readable file that holds no audio stream a resource
    // error, as it does a file it cannot open. The decoder has opened and
    // read the file itself: a picture is no audio file, the cut-off head of
    // a kind that carries audio cannot be decoded, and only a file that
    // cannot be opened is called so.
    void refusalsSayWhy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<AudioFileDecoder::Outcome>("outcome");
        using O = AudioFileDecoder::Outcome;
        QTest::newRow("PNG image") << imageFile(m_dir.filePath("image.png"), "png") << O::NotAudio;
        QTest::newRow("PNG image named .mp3") << imageFile(m_dir.filePath("image.png.mp3"), "png") << O::NotAudio;
        QTest::newRow("random bytes") << randomFile(m_dir.filePath("random.mp3"), 65536, 3) << O::NotAudio;
        QTest::newRow("missing") << m_dir.filePath("missing.mp3") << O::CannotOpen;
    }
    void refusalsSayWhy()
    {
        QFETCH(QString, file);
        QFETCH(AudioFileDecoder::Outcome, outcome);
        QVERIFY(!file.isEmpty());
        const auto decoder = decode(file);
        QCOMPARE(decoder->outcome(), outcome);
    }

    // The stall time counts from the last piece of audio, not from the
    // start: a long clip that keeps coming is decoded whole, even where the
    // whole decoding takes many times the stall time (here the window is
    // busy for a quarter of a second after each of the first pieces).
    void slowButMovingDecodingIsNotCut()
    {
        const QString file = gstFile(m_dir.filePath("two minutes.mp3"), 44100, 2, 120);
        QVERIFY(!file.isEmpty());
        auto decoder = std::make_unique<AudioFileDecoder>(file);
        const int stallMs = 1000;
        decoder->setStallTimeout(stallMs);
        int slowPieces = 0;
        connect(decoder.get(), &AudioFileDecoder::progressed, this, [&slowPieces] {
            if (slowPieces++ < 8)
                QThread::msleep(250);
        });
        QElapsedTimer clock;
        clock.start();
        QSignalSpy done(decoder.get(), &AudioFileDecoder::done);
        decoder->start();
        QVERIFY(done.wait(60000));
        QVERIFY2(decoder->succeeded(), qPrintable(decoder->errorText()));
        QVERIFY(clock.elapsed() > 2 * stallMs);
        QVERIFY2(std::abs(int(decoder->frames()) - 120 * AudioFileDecoder::SampleRate) < 7000,
                 qPrintable(QString::number(decoder->frames())));
    }

    // A 64-bit float WAV whose values lie beyond the float range (1e235 and
    // the like, finite as doubles): every sample handed on is finite, at the
    // 8 kHz of the file that found it (through the resampler) and at 48 kHz.
    void floatBeyondTheFloatRangeStaysFinite_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::newRow("48 kHz") << 48000u;
        QTest::newRow("8 kHz, resampled") << 8000u;
    }
    void floatBeyondTheFloatRangeStaysFinite()
    {
        QFETCH(quint32, rate);
        const double values[] = {1e235, -1e235, 3.5e38, -3.5e38, 1e300, 0.5, -0.25, 2.0};
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        for (int i = 0; i < 400; ++i)
            out << values[i % 8] << values[(i + 3) % 8];
        const QString file =
            writeBytes(m_dir.filePath("beyond.wav"), wavHeader(rate, quint32(data.size()), 2, 64, 3) + data);
        const auto decoder = decode(file);
        QVERIFY(decoder->succeeded());
        for (const float sample : decoder->samples())
            QVERIFY2(std::isfinite(sample), qPrintable(QString::number(double(sample))));
        if (rate != 48000)
            return;
        // Beyond the range: its end; within it: the value.
        const double max = std::numeric_limits<float>::max();
        const auto expected = [&](int i) { return float(std::clamp(values[i % 8], -max, max)); };
        QCOMPARE(int(decoder->frames()), 400);
        for (int i = 0; i < 400; ++i) {
            QCOMPARE(decoder->samples()[size_t(2 * i)], expected(i));
            QCOMPARE(decoder->samples()[size_t(2 * i + 1)], expected(i + 3));
        }
    }

    // A decoder deleted (later, as its owners do) while it reads a long WAV
    // file ends there, with no done().
    void deletedWhileDecoding()
    {
        const QString file = soxWav(m_dir.filePath("long.wav"), 44100, 2, "-b 16", "20");
        QVERIFY(!file.isEmpty());
        auto* decoder = new AudioFileDecoder(file);
        QPointer<AudioFileDecoder> alive(decoder);
        int dones = 0;
        connect(decoder, &AudioFileDecoder::done, this, [&dones] { ++dones; });
        connect(decoder, &AudioFileDecoder::progressed, decoder, &QObject::deleteLater);
        decoder->start();
        QTRY_VERIFY(alive.isNull());
        QTest::qWait(50);
        QCOMPARE(dones, 0);
    }

private:
    QTemporaryDir m_dir;
};

TB_TEST_MAIN(TestAudioFileDecoder)
#include "tst_audiofiledecoder.moc"
