// The shared audio file decoder on its own: its frame limit, kept while it
// decodes (a WAV file refused from its header before anything is read, a
// compressed file stopped where it passes the limit) and nothing kept of a
// refused file; the interleaving of decoded buffers; a replaced decoder; a
// decoding that stalls, one whose process is stopped, and one whose file's
// reads stop coming back; the reason given for a file that is no audio;
// float samples beyond the float range.
#include "AudioFileDecoder.h"
#include "AudioFixtures.h"
#include "DetachedWork.h"
#include "ElementWatch.h"
#include "ReadHold.h"
#include "SampleBound.h"
#include "TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sched.h>

using namespace audiofixtures;

namespace {

// How long a held read waits before it fails, where a test holds one: far
// past the stall time of any decoding here, so that a decoding answered
// only once its read came back is told apart from one answered at the stall.
constexpr int kHeldReadSeconds = 240;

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

// Stereo float samples of `bits` (32 or 64) bits in the byte order given:
// sample(frame, side).
QByteArray floatSamples(QDataStream::ByteOrder order, int bits, int frames,
                        const std::function<double(int, int)>& sample)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(order);
    out.setFloatingPointPrecision(bits == 64 ? QDataStream::DoublePrecision : QDataStream::SinglePrecision);
    for (int i = 0; i < frames; ++i) {
        for (int side = 0; side < 2; ++side) {
            if (bits == 64)
                out << sample(i, side);
            else
                out << float(sample(i, side));
        }
    }
    return data;
}

// A stereo float WAV of those samples.
QString floatWav(const QString& path, quint32 rate, int bits, int frames,
                 const std::function<double(int, int)>& sample)
{
    const QByteArray data = floatSamples(QDataStream::LittleEndian, bits, frames, sample);
    return writeBytes(path, wavHeader(rate, quint32(data.size()), 2, quint16(bits), 3) + data);
}

// The same as a Sun AU file, which GStreamer decodes (and resamples).
QString floatAu(const QString& path, quint32 rate, int bits, int frames, const std::function<double(int, int)>& sample)
{
    const QByteArray data = floatSamples(QDataStream::BigEndian, bits, frames, sample);
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.writeRawData(".snd", 4);
    out << quint32(24) << quint32(data.size()) << quint32(bits == 64 ? 7 : 6) << rate << quint32(2);
    return writeBytes(path, header + data);
}

// Every thread of the process on one core for as long as it lives, and
// back where each was after: threads started meanwhile (GStreamer's) inherit
// it from their makers. GStreamer's threads then take turns as on a machine
// whose other cores are busy.
class OneCore
{
public:
    OneCore()
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            const pid_t tid = pid_t(task.toInt());
            cpu_set_t was;
            if (sched_getaffinity(tid, sizeof was, &was) == 0 && sched_setaffinity(tid, sizeof one, &one) == 0)
                m_was.push_back({tid, was});
        }
    }
    ~OneCore()
    {
        // Threads started meanwhile took the main thread's mask; they get it
        // back with it.
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        cpu_set_t mainWas = m_was.empty() ? cpu_set_t{} : m_was.front().second;
        for (const QString& task : tasks) {
            const pid_t tid = pid_t(task.toInt());
            const auto it = std::find_if(m_was.begin(), m_was.end(), [tid](const auto& w) { return w.first == tid; });
            sched_setaffinity(tid, sizeof(cpu_set_t), it != m_was.end() ? &it->second : &mainWas);
        }
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> m_was;
};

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
    // A test that holds a file's reads lets them go however it ends, and
    // leaves no thread of its decodings behind.
    void cleanup()
    {
        ReadHold::release();
        QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 60000);
    }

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
    // where it passes the limit, and lets go of what it held. The limit is
    // three seconds: a decoding hands its audio over up to a second at a time
    // (more at once when the window's thread is slow to take it), and some
    // of it comes before the limit is passed. The file is within a second of
    // the limit, which its stated length does not refuse.
    void compressedFileStopsAtTheLimit()
    {
        const QString file = soxFile(m_dir.filePath("three_and_a_half_seconds.flac"), 44100, 2, 3.5);
        QVERIFY(!file.isEmpty());
        const int64_t limit = 3 * 48000;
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
        QVERIFY(std::abs(int(whole->frames()) - 168000) <= 16);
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
        QTest::newRow("H.264 and AAC in MP4") << h264AndAac(m_dir.filePath("minute.mp4"), "mp4", 60);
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
        // Told once GStreamer has read the stream's head: on a busy machine a
        // second or two of audio may come before that, never the limit.
        QVERIFY2(mostSeen < limit / 2, qPrintable(QString("%1 frames decoded first").arg(mostSeen)));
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

    // A file GStreamer neither decodes nor refuses (now and then the head
    // of a video container) ends within the stall time, keeping nothing,
    // with the reason it gets when GStreamer does refuse it: the head of a
    // kind that carries audio cannot be decoded. The FLV head goes three
    // times in one process, as it stalled one decoding of three. Afterwards
    // no thread of the torn-down pipeline goes on working.
    void stalledDecodingEnds()
    {
        const QString file = writeBytes(m_dir.filePath("head.flv"), "FLV\"");
        QVERIFY(!file.isEmpty());
        for (int i = 0; i < 3; ++i) {
            auto decoder = std::make_unique<AudioFileDecoder>(file);
            QSignalSpy done(decoder.get(), &AudioFileDecoder::done);
            decoder->start();
            QVERIFY2(done.wait(AudioFileDecoder::DefaultStallMs + 5000), qPrintable(QString("decoding %1").arg(i)));
            QCOMPARE(decoder->outcome(), AudioFileDecoder::Outcome::Failed);
            QCOMPARE(decoder->samples().capacity(), size_t(0));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The pipelines are torn down on threads of their own.
        QTRY_COMPARE_WITH_TIMEOUT(DetachedWork::running(), 0, 60000);
        // A streaming thread left spinning would take most of a core.
        const qint64 before = processCpuMs();
        QTest::qWait(1000);
        const qint64 spent = processCpuMs() - before;
        QVERIFY2(spent < 400, qPrintable(QString("%1 ms of CPU in a second at rest").arg(spent)));
    }

    // The reason a refused file gets comes from its content, not from
    // GStreamer's words nor the file's name. What is plainly no audio (a
    // picture, a PDF, text) is refused at once, without a pipeline: a GIF
    // had GStreamer spin a core for the whole stall time. A container whose
    // track list has no audio track holds no audio, however whole; the head
    // of one cut off before its track list is a kind that carries audio with
    // broken data. Only a file that cannot be opened is called so.
    void refusalsSayWhy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<AudioFileDecoder::Outcome>("outcome");
        // How long the refusal may take at most: "at once" is within a
        // second; 0 for no bound.
        QTest::addColumn<int>("withinMs");
        using O = AudioFileDecoder::Outcome;
        const QString m4a = gstFile(m_dir.filePath("whole.m4a"), 44100, 2, 10);
        const QString videoOnly = videoMp4(m_dir.filePath("video only.mp4"));
        const QString both = muxMp4(m_dir.filePath("video and audio.mp4"), videoOnly, m4a);
        QTest::newRow("PDF") << writeBytes(m_dir.filePath("document.pdf"), kPdf) << O::NotAudio << 1000;
        QTest::newRow("PDF named .mp3") << writeBytes(m_dir.filePath("document.mp3"), kPdf) << O::NotAudio << 1000;
        QTest::newRow("JPEG image") << imageFile(m_dir.filePath("image.jpg"), "jpeg") << O::NotAudio << 1000;
        QTest::newRow("GIF image") << imageFile(m_dir.filePath("image.gif"), "gif") << O::NotAudio << 1000;
        QTest::newRow("PNG image named .mp3") << imageFile(m_dir.filePath("image.png.mp3"), "png") << O::NotAudio
                                              << 1000;
        QTest::newRow("text") << writeBytes(m_dir.filePath("notes.wav"), "Take two: louder in the chorus.\n")
                              << O::NotAudio << 1000;
        QTest::newRow("random bytes") << randomFile(m_dir.filePath("random.mp3"), 65536, 3) << O::NotAudio << 0;
        QTest::newRow("cut M4A head") << head(m_dir.filePath("cut.m4a"), m4a, 65536) << O::Failed << 0;
        QTest::newRow("cut MP4 head, video and audio") << head(m_dir.filePath("cut.mp4"), both, 65536) << O::Failed
                                                       << 0;
        // The track list first and whole, the media data cut short before
        // the first frame of audio (the MP4's 4096 bytes end in its video):
        // a track of audio that ends before any audio is a file cut short,
        // not one without audio. The MPEG-TS head waited the whole stall
        // time on its video's decoder.
        const QString faststart = h264AndAac(m_dir.filePath("list first.mp4"), "mp4", 2, true);
        QTest::newRow("MP4 cut in its media data, track list first")
            << head(m_dir.filePath("cut media.mp4"), faststart, 4096) << O::Failed << 0;
        QTest::newRow("M4A cut in its media data, track list first")
            << headInMediaData(m_dir.filePath("cut media.m4a"),
                               audioAlone(m_dir.filePath("list first.m4a"), faststart, "ipod"), 16)
            << O::Failed << 0;
        QTest::newRow("cut MPEG-TS head, video and audio")
            << head(m_dir.filePath("cut.ts"), h264AndAac(m_dir.filePath("video and audio.ts"), "mpegts"), 4096)
            << O::Failed << 1000;
        QTest::newRow("MP4, video only") << videoOnly << O::NoAudio << 1000;
        QTest::newRow("MKV, subtitles only") << subtitleMkv(m_dir.filePath("subtitles.mkv")) << O::NoAudio << 1000;
        QTest::newRow("missing") << m_dir.filePath("missing.mp3") << O::CannotOpen << 1000;
        // GStreamer knows these kinds and lacks their decoders; only an
        // audio kind is a format not supported.
        QTest::newRow("Core Audio") << cafFile(m_dir.filePath("tone.caf"), 44100, 2, 4410) << O::Unsupported << 0;
        QTest::newRow("Core Audio named .mp3") << cafFile(m_dir.filePath("tone caf.mp3"), 44100, 2, 4410)
                                               << O::Unsupported << 0;
        QTest::newRow("Matroska, video and audio of no decoder here")
            << unknownAudioCodecMkv(m_dir.filePath("unknown codec.mkv")) << O::Unsupported << 0;
        QTest::newRow("gzip archive") << gzipFile(m_dir.filePath("notes.gz"), "Take two: louder in the chorus.\n")
                                      << O::NotAudio << 0;
        QTest::newRow("program") << copyOf(m_dir.filePath("true.mp3"), QStringLiteral("/bin/true")) << O::NotAudio
                                 << 0;
        // Bytes the type database does not know and GStreamer's type finder
        // names a container of audio (its demuxer delivers the audio and
        // never ends): broken data, not "no audio file".
        QTest::newRow("NUT") << nutFile(m_dir.filePath("tone.nut"), 44100, 2, 2) << O::Failed << 0;
        // Video alone: GStreamer's demuxer tells its streams, none of audio.
        QTest::newRow("AVI, video only") << audiofixtures::videoOnly(m_dir.filePath("video.avi"), "mjpeg", "avi") << O::NoAudio
                                         << 2000;
        QTest::newRow("MPEG-TS, video only") << audiofixtures::videoOnly(m_dir.filePath("video.ts"), "mpeg2video", "mpegts")
                                             << O::NoAudio << 2000;
        QTest::newRow("MPEG-PS, video only") << audiofixtures::videoOnly(m_dir.filePath("video.mpg"), "mpeg2video", "vob")
                                             << O::NoAudio << 2000;
        QTest::newRow("Ogg, video only") << audiofixtures::videoOnly(m_dir.filePath("video.ogv"), "libtheora", "ogg") << O::NoAudio
                                         << 2000;
        QTest::newRow("WMV, video only") << audiofixtures::videoOnly(m_dir.filePath("video.wmv"), "wmv2", "asf") << O::NoAudio
                                         << 2000;
        QTest::newRow("FLV, video only") << audiofixtures::videoOnly(m_dir.filePath("video.flv"), "flv", "flv") << O::NoAudio
                                         << 2000;
        // Containers their demuxer gives up on at once: refused at once,
        // not after the probe's or the decoder's waiting time, also when the
        // demuxer gives up before parsebin has done setting it up.
        QTest::newRow("cut FLV head") << writeBytes(m_dir.filePath("head.flv"), "FLV\"") << O::Failed << 2000;
        QTest::newRow("WMV, header damaged")
            << audiofixtures::flipped(m_dir.filePath("damaged.wmv"),
                                      audiofixtures::videoOnly(m_dir.filePath("whole.wmv"), "wmv2", "asf"), 300, 16)
            << O::Failed << 2000;
    }
    void refusalsSayWhy()
    {
        QFETCH(QString, file);
        QFETCH(AudioFileDecoder::Outcome, outcome);
        QFETCH(int, withinMs);
        QVERIFY(!file.isEmpty());
        QElapsedTimer clock;
        clock.start();
        const auto decoder = decode(file);
        const qint64 took = clock.elapsed();
        QCOMPARE(decoder->outcome(), outcome);
        if (withinMs > 0)
            QVERIFY2(took < withinMs, qPrintable(QString("%1 ms").arg(took)));
    }

    // The whole files the cut heads and the video-only file come from
    // decode: what refuses those is their content, not their kind. So does
    // the audio of a video file of any container: GStreamer tries the video
    // sinks it could use for the video track, and DirectFB's took the whole
    // process down; none is tried now.
    void wholeContainersDecode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("seconds");
        const QString m4a = gstFile(m_dir.filePath("whole again.m4a"), 44100, 2, 10);
        QTest::newRow("M4A") << m4a << 10;
        QTest::newRow("MP4, video and audio")
            << muxMp4(m_dir.filePath("video and audio again.mp4"), videoMp4(m_dir.filePath("video again.mp4")), m4a)
            << 10;
        QTest::newRow("Matroska, video and audio")
            << videoAndAudio(m_dir.filePath("video and audio.mkv"), "matroskamux") << 2;
        QTest::newRow("AVI, video and audio") << videoAndAudio(m_dir.filePath("video and audio.avi"), "avimux") << 2;
    }
    void wholeContainersDecode()
    {
        QFETCH(QString, file);
        QFETCH(int, seconds);
        QVERIFY(!file.isEmpty());
        const auto decoder = decode(file);
        QVERIFY2(decoder->succeeded(), qPrintable(decoder->errorText()));
        QVERIFY2(std::abs(int(decoder->frames()) - seconds * AudioFileDecoder::SampleRate) < 5000,
                 qPrintable(QString::number(decoder->frames())));
    }

    // The audio of a file with video is decoded alone: no element that
    // decodes video (or pictures) is made, whichever pipeline would make it.
    // QtMultimedia's playbin decoded every video frame and threw it away: a
    // music video took 16 times its audio's time. The audio comes whole, to
    // the frame as the same audio without the video (give or take the
    // resampler's rounding); MPEG-TS's demuxer hands on one AAC frame (1024
    // samples at 44.1 kHz) less beside video than without it, as it did
    // through playbin.
    void videoDecodesItsAudioAlone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("alone");
        QTest::addColumn<int>("framesLess");
        const QString mp4 = h264AndAac(m_dir.filePath("h264 and aac.mp4"), "mp4");
        const QString ts = h264AndAac(m_dir.filePath("h264 and aac.ts"), "mpegts");
        const QString m4a = audioAlone(m_dir.filePath("aac alone.m4a"), mp4, "ipod");
        QTest::newRow("MP4, H.264 and AAC") << mp4 << m4a << 0;
        QTest::newRow("MPEG-TS, H.264 and AAC")
            << ts << audioAlone(m_dir.filePath("aac alone.ts"), ts, "mpegts") << 1024 * 48000 / 44100;
        // Of two audio streams the first is heard, as it was through playbin,
        // and only it is decoded.
        QTest::newRow("MP4, H.264 and two AACs")
            << withSecondAudio(m_dir.filePath("two aacs.mp4"), mp4, "mp4") << m4a << 0;
        QTest::newRow("MPEG-TS, H.264 and two AACs")
            << withSecondAudio(m_dir.filePath("two aacs.ts"), ts, "mpegts")
            << audioAlone(m_dir.filePath("first aac alone.ts"), ts, "mpegts") << 1024 * 48000 / 44100;
    }
    void videoDecodesItsAudioAlone()
    {
        QFETCH(QString, file);
        QFETCH(QString, alone);
        QFETCH(int, framesLess);
        QVERIFY(!file.isEmpty() && !alone.isEmpty());
        const auto audio = decode(alone);
        QVERIFY2(audio->succeeded(), qPrintable(audio->errorText()));
        const ElementWatch watch;
        const auto decoder = decode(file);
        QVERIFY2(decoder->succeeded(), qPrintable(decoder->errorText()));
        QVERIFY2(watch.made().contains("avdec_aac"), qPrintable(watch.made().join(' ')));
        const QStringList audioDecoders = watch.madeOfClass({"Decoder", "Audio"});
        QVERIFY2(audioDecoders.size() == 1, qPrintable(audioDecoders.join(' ')));
        const QStringList videoDecoders =
            watch.madeOfClass({"Decoder", "Video"}) + watch.madeOfClass({"Decoder", "Image"});
        QVERIFY2(videoDecoders.isEmpty(), qPrintable(videoDecoders.join(' ')));
        const int want = int(audio->frames()) - framesLess;
        QVERIFY2(std::abs(int(decoder->frames()) - want) <= 1,
                 qPrintable(QString("%1 frames, %2 wanted").arg(decoder->frames()).arg(want)));
        QVERIFY2(std::abs(middleRms(decoder->samples(), 0) - middleRms(audio->samples(), 0)) < 1e-3,
                 qPrintable(QString::number(middleRms(decoder->samples(), 0))));
    }

    // The kinds GStreamer reads through libsndfile's element decode every
    // time, in a process that has decoded before, also on a busy machine:
    // through QtMultimedia the element lost its first buffer to a pad not
    // linked yet whenever it was the quicker (mostly from a process's second
    // decoding on, and nearly always with the process on one core), and then
    // waited for ever. 8SVX, which the element took too, is read here: the
    // element plays a stereo body's channels one after the other, each at
    // twice the speed. Each file twice, after an MP3, with every thread on
    // one core, to its length and each channel's level: a decoding that
    // waits is stopped after the stall time and refused. How long a load
    // takes is bench_audioload's to tell.
    void libsndfileKindsDecodeEveryTime_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("stereo");
        QTest::newRow("IRCAM") << soxWav(m_dir.filePath("tone.sf"), 44100, 2, "-b 16", "6") << true;
        QTest::newRow("NIST SPHERE") << soxWav(m_dir.filePath("tone.nist"), 16000, 1, "-b 16", "6") << false;
        QTest::newRow("8SVX") << soxWav(m_dir.filePath("tone.8svx"), 16000, 2, "-b 8", "6") << true;
    }
    void libsndfileKindsDecodeEveryTime()
    {
        QFETCH(QString, file);
        QFETCH(bool, stereo);
        QVERIFY(!file.isEmpty());
        const QString mp3 = gstFile(m_dir.filePath("before.mp3"), 44100, 2, 1);
        QVERIFY(!mp3.isEmpty());
        const OneCore oneCore;
        QVERIFY(decode(mp3)->succeeded());
        for (int i = 0; i < 2; ++i) {
            const auto decoder = decode(file);
            QVERIFY2(decoder->succeeded(), qPrintable(QString("decoding %1: %2").arg(i).arg(decoder->errorText())));
            QVERIFY2(std::abs(int(decoder->frames()) - 6 * AudioFileDecoder::SampleRate) < 100,
                     qPrintable(QString::number(decoder->frames())));
            // The sine's peaks: 0.5 on the left, 0.25 on the right (or 0.5
            // again in mono).
            float left = 0, right = 0;
            for (size_t f = 0; f < decoder->frames(); ++f) {
                left = std::max(left, std::abs(decoder->samples()[2 * f]));
                right = std::max(right, std::abs(decoder->samples()[2 * f + 1]));
            }
            QVERIFY2(std::abs(left - 0.5f) < 0.03f, qPrintable(QString::number(left)));
            QVERIFY2(std::abs(right - (stereo ? 0.25f : 0.5f)) < 0.03f, qPrintable(QString::number(right)));
        }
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

    // A decoding whose process is stopped (a shell's Ctrl+Z, a debugger, a
    // suspended machine) for three times the stall time goes on when the
    // process is let go, and decodes whole: the stall time counts only time
    // in which the decoding could have moved. The decoding runs in a process
    // of its own, after a short one there, which stops itself as soon as
    // GStreamer's part has begun (the stall time counts from there: counted
    // on the wall clock, it refused the decoding as soon as the process
    // went on) or once its first audio has come; by both of GStreamer's
    // ways: QtMultimedia for the MP3, the program's own pipeline after the
    // stream probe for the music video.
    void stoppedProcessDecodes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("stopAt");
        const QString mp3 = gstFile(m_dir.filePath("half a minute.mp3"), 44100, 2, 30, true);
        const QString mp4 = h264AndAac(m_dir.filePath("half a minute.mp4"), "mp4", 30);
        QTest::newRow("MP3, before its audio") << mp3 << "start";
        QTest::newRow("MP3, while its audio comes") << mp3 << "audio";
        QTest::newRow("H.264 and AAC in MP4, while its audio comes") << mp4 << "audio";
    }
    void stoppedProcessDecodes()
    {
        QFETCH(QString, file);
        QFETCH(QString, stopAt);
        QVERIFY(!file.isEmpty());
        const QString first = h264AndAac(m_dir.filePath("first.mp4"), "mp4", 1);
        QVERIFY(!first.isEmpty());
        const int stallMs = 1000;
        QProcess child;
        child.start(QString::fromLocal8Bit(DECODER_CHILD),
                    {"--stall", QString::number(stallMs), "--stop", stopAt, "--first", first, file});
        QVERIFY(child.waitForStarted());
        const auto stopped = [&child] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child.processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            // The state follows the program's name in brackets.
            const QByteArray line = stat.readAll();
            return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), 60000);
        QThread::msleep(3 * stallMs);
        QVERIFY(kill(pid_t(child.processId()), SIGCONT) == 0);
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QStringList lines = out.split('\n');
        QVERIFY2(lines.value(1).startsWith("decoded "), qPrintable(out));
        const int frames = lines.value(1).section(' ', 1, 1).toInt();
        QVERIFY2(std::abs(frames - 30 * AudioFileDecoder::SampleRate) < 7000, qPrintable(out));
    }

    // A decoding whose file stops giving data, without an error (a network
    // share gone during a load, a disk that hangs), is answered at the stall
    // while its read is still held: the pipeline, or QtMultimedia's decoder,
    // whose streaming thread waits in that read is let go on a thread of its
    // own, and this thread never waits for it. Meanwhile another file
    // decodes whole. Each way: QtMultimedia's decoder (the MP3), the
    // program's own pipeline after the stream probe (the music video), and
    // the stream probe itself (the MPEG-TS file, held from its first bytes
    // on). Once the read comes back, the threads left behind end.
    void heldReadIsAnsweredAtTheStall_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("after");
        const QString mp3 = gstFile(m_dir.filePath("held.mp3"), 44100, 2, 30);
        const QString mp4 = h264AndAac(m_dir.filePath("held.mp4"), "mp4", 30);
        const QString ts = h264AndAac(m_dir.filePath("held.ts"), "mpegts", 30);
        QTest::newRow("MP3, halfway") << mp3 << QFileInfo(mp3).size() / 2;
        QTest::newRow("H.264 and AAC in MP4, halfway") << mp4 << QFileInfo(mp4).size() / 2;
        QTest::newRow("MPEG-TS, while its streams are asked for") << ts << qint64(4096);
    }
    void heldReadIsAnsweredAtTheStall()
    {
        QFETCH(QString, file);
        QFETCH(qint64, after);
        QVERIFY(!file.isEmpty());
        const QString other = gstFile(m_dir.filePath("other.mp3"), 44100, 2, 3);
        QVERIFY(!other.isEmpty());
        // GStreamer's start in a new process (its plug-ins loaded, slow under
        // a sanitizer on a busy machine) lies behind, so that the stall can
        // only come after the held read.
        QVERIFY(decode(other)->succeeded());
        ReadHold::hold(file, after, kHeldReadSeconds);
        auto decoder = std::make_unique<AudioFileDecoder>(file);
        int heldAtTheAnswer = -1;
        connect(decoder.get(), &AudioFileDecoder::done, this, [&heldAtTheAnswer] { heldAtTheAnswer = ReadHold::held(); });
        QSignalSpy done(decoder.get(), &AudioFileDecoder::done);
        decoder->start();
        QVERIFY(done.wait(200000));
        QVERIFY2(heldAtTheAnswer > 0, "answered only once the read came back");
        QCOMPARE(decoder->outcome(), AudioFileDecoder::Outcome::Failed);
        QCOMPARE(decoder->samples().capacity(), size_t(0));

        const auto second = decode(other);
        QVERIFY2(second->succeeded(), qPrintable(second->errorText()));
        QVERIFY(ReadHold::held() > 0);
    }

    // A decoder deleted while its file's read is held (a pad given another
    // file, the program's end) goes at once, by both of GStreamer's ways;
    // what waits for the read goes when it comes back.
    void deletedWhileItsReadIsHeld_data()
    {
        QTest::addColumn<QString>("file");
        const QString mp3 = gstFile(m_dir.filePath("held.mp3"), 44100, 2, 30);
        QTest::newRow("MP3") << mp3;
        QTest::newRow("H.264 and AAC in MP4") << h264AndAac(m_dir.filePath("held.mp4"), "mp4", 30);
    }
    void deletedWhileItsReadIsHeld()
    {
        QFETCH(QString, file);
        QVERIFY(!file.isEmpty());
        // GStreamer's start lies behind, so that the decoding is not
        // answered before its read is held.
        const QString other = gstFile(m_dir.filePath("other.mp3"), 44100, 2, 3);
        QVERIFY(!other.isEmpty());
        QVERIFY(decode(other)->succeeded());
        ReadHold::hold(file, QFileInfo(file).size() / 2, kHeldReadSeconds);
        auto* decoder = new AudioFileDecoder(file);
        decoder->start();
        QTRY_VERIFY_WITH_TIMEOUT(ReadHold::held() > 0, 60000);
        delete decoder;
        QVERIFY2(ReadHold::held() > 0, "the deletion waited for the read");
    }

    // A process whose decoding's read never comes back answers, and ends:
    // nothing of its end waits for the read (the decoding's threads are
    // left to the process's end).
    void processEndsWhileItsReadIsHeld()
    {
        const QString file = gstFile(m_dir.filePath("held.mp3"), 44100, 2, 30);
        const QString first = gstFile(m_dir.filePath("other.mp3"), 44100, 2, 3);
        QVERIFY(!file.isEmpty() && !first.isEmpty());
        QProcess child;
        child.start(QString::fromLocal8Bit(DECODER_CHILD),
                    {"--first", first, "--hold", QString::number(QFileInfo(file).size() / 2), file});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(120000);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(ended, qPrintable(out));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = out.split('\n');
        const QString refused = QStringLiteral("refused %1: ").arg(int(AudioFileDecoder::Outcome::Failed));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(refused); }),
                 qPrintable(out));
    }

    // A float WAV holds any value: within the bound each sample is kept as
    // it is, beyond it (the infinities too, 1e235 and the float range's end)
    // it is the bound, NaN is silence. At 48 kHz sample for sample; at the
    // 8 kHz of the file that found it, through the resampler, every sample
    // within the bound.
    void floatValuesBeyondTheBound_data()
    {
        QTest::addColumn<quint32>("rate");
        QTest::newRow("48 kHz") << 48000u;
        QTest::newRow("8 kHz, resampled") << 8000u;
    }
    void floatValuesBeyondTheBound()
    {
        QFETCH(quint32, rate);
        const double inf = std::numeric_limits<double>::infinity();
        const double bound = SampleBound::Max;
        struct Value
        {
            double in;
            float out;
        };
        const Value values[] = {{1e235, bound},         {-1e235, -bound},     {3.5e38, bound},  {-3.5e38, -bound},
                                {1e300, bound},         {inf, bound},         {-inf, -bound},   {std::nan(""), 0.0f},
                                {bound + 1, bound},     {-(bound + 1), -bound}, {bound, bound}, {1000.0, 1000.0f},
                                {0.5, 0.5f},            {-0.25, -0.25f},      {2.0, 2.0f},      {-7.75, -7.75f}};
        const int kinds = int(std::size(values));
        const QString file = floatWav(m_dir.filePath("beyond.wav"), rate, 64, 400,
                                      [&](int i, int side) { return values[(i + 3 * side) % kinds].in; });
        const auto decoder = decode(file);
        QVERIFY(decoder->succeeded());
        for (const float sample : decoder->samples())
            QVERIFY2(std::abs(sample) <= SampleBound::Max, qPrintable(QString::number(double(sample))));
        if (rate != 48000)
            return;
        QCOMPARE(int(decoder->frames()), 400);
        for (int i = 0; i < 400; ++i) {
            QCOMPARE(decoder->samples()[size_t(2 * i)], values[i % kinds].out);
            QCOMPARE(decoder->samples()[size_t(2 * i + 1)], values[(i + 3) % kinds].out);
        }
    }

    // Bursts of values far beyond any level in a float file (64 frames every
    // quarter of a second) are taken at the bound before the resampler: the
    // audio around them comes through as it does without them, beyond the
    // reach of the resampler's filter, at every rate. Taken at the float
    // range's end instead, they made the filter's sums overflow to NaN, and
    // whole blocks around them came out silent.
    //
    // A file GStreamer decodes comes resampled by GStreamer, and is bounded
    // after: within its filter's reach of a burst the audio is lost (at the
    // bound, or silent around NaN), beyond it kept as well. At 48 kHz
    // nothing is resampled, and the bursts are at the bound sample for
    // sample there too.
    void burstsKeepTheAudioAroundThem_data()
    {
        QTest::addColumn<bool>("au");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<double>("burst");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("8 kHz, 64-bit, 1e235") << false << 8000u << 64 << 1e235;
        QTest::newRow("44.1 kHz, 32-bit, the float range's end") << false << 44100u << 32 << double(3.4028235e38f);
        QTest::newRow("44.1 kHz, 64-bit, infinity") << false << 44100u << 64 << inf;
        QTest::newRow("48 kHz, 64-bit, 1e235") << false << 48000u << 64 << 1e235;
        QTest::newRow("AU, 44.1 kHz, 64-bit, infinity") << true << 44100u << 64 << inf;
        QTest::newRow("AU, 44.1 kHz, 32-bit, NaN") << true << 44100u << 32 << std::nan("");
        QTest::newRow("AU, 16 kHz, 64-bit, 1e235") << true << 16000u << 64 << 1e235;
        QTest::newRow("AU, 48 kHz, 64-bit, infinity") << true << 48000u << 64 << inf;
    }
    void burstsKeepTheAudioAroundThem()
    {
        // How far the resampler's filter rings around a sample at the bound,
        // in the file's frames: 20 ms at 8 kHz, 3.6 ms at 44.1 kHz.
        constexpr int kFilterReach = 160;
        QFETCH(bool, au);
        QFETCH(quint32, rate);
        QFETCH(int, bits);
        QFETCH(double, burst);
        const auto write = au ? floatAu : floatWav;
        const QString ext = au ? ".au" : ".wav";
        const int frames = int(2 * rate);
        const int period = int(rate / 4);
        const int burstFrames = 64;
        const auto sine = [rate](int i, int side) {
            return (side ? 0.25 : 0.5) * std::sin(2 * M_PI * 440.0 * i / rate);
        };
        // Each burst starts 0.1 s into its quarter, alternately up and down.
        const int burstAt = int(rate / 10);
        const auto inBurst = [&](int i) { return i % period >= burstAt && i % period < burstAt + burstFrames; };
        const QString clean = write(m_dir.filePath("clean" + ext), rate, bits, frames, sine);
        const QString bursts = write(m_dir.filePath("bursts" + ext), rate, bits, frames, [&](int i, int side) {
            return inBurst(i) ? ((i / period) % 2 ? -burst : burst) : sine(i, side);
        });
        const auto withBursts = decode(bursts);
        const auto without = decode(clean);
        QVERIFY(withBursts->succeeded() && without->succeeded());
        QCOMPARE(withBursts->frames(), without->frames());
        const auto& got = withBursts->samples();
        const auto& want = without->samples();
        // The frames at 48 kHz within reach of the filter's ringing from a
        // burst (none beside it at 48 kHz).
        const int outFrames = int(withBursts->frames());
        const int reach = rate == 48000 ? 0 : int(int64_t(kFilterReach) * AudioFileDecoder::SampleRate / rate);
        std::vector<bool> nearBurst(size_t(outFrames), false);
        for (int start = 0; start < frames; start += period) {
            const int first = burstAt + start;
            const int from = int(std::floor(double(first) * AudioFileDecoder::SampleRate / rate)) - reach;
            const int to = int(std::ceil(double(first + burstFrames) * AudioFileDecoder::SampleRate / rate)) + reach;
            for (int j = std::max(0, from); j < std::min(outFrames, to); ++j)
                nearBurst[size_t(j)] = true;
        }
        int compared = 0;
        for (int j = 0; j < outFrames; ++j) {
            for (int side = 0; side < 2; ++side) {
                const float a = got[size_t(2 * j + side)];
                QVERIFY2(std::abs(a) <= SampleBound::Max, qPrintable(QString("frame %1: %2").arg(j).arg(a)));
                if (nearBurst[size_t(j)])
                    continue;
                const float b = want[size_t(2 * j + side)];
                QVERIFY2(std::abs(a - b) < 1e-3f, qPrintable(QString("frame %1 (%2 ms): %3, without bursts %4")
                                                                 .arg(j)
                                                                 .arg(j * 1000.0 / AudioFileDecoder::SampleRate)
                                                                 .arg(a)
                                                                 .arg(b)));
            }
            compared += nearBurst[size_t(j)] ? 0 : 1;
        }
        QVERIFY2(compared > int(withBursts->frames()) * 3 / 4, qPrintable(QString::number(compared)));
        if (rate == 48000) {
            for (int j = 0; j < frames; ++j) {
                if (inBurst(j))
                    QCOMPARE(std::abs(got[size_t(2 * j)]), std::isnan(burst) ? 0.0f : SampleBound::Max);
            }
        }
    }

    // The 106-byte file that found the overflow: 8 kHz mono 64-bit float,
    // a first sample of 2e234, then five ordinary ones (0.34 to 0.99). The
    // resampler is linear: what the file decodes to, less what the bound
    // alone at its place decodes to, is what the five decode to alone. They
    // came out silent where the first sample was the float range's end.
    void smallFileBeyondTheRangeKeepsItsOtherSamples()
    {
        const QByteArray found = QByteArray::fromHex(
            "524946466200000057415645666d74201200000003000100401f000000fa00000800400000006661637404000000060000006461"
            "746130000000ffff5f40000095700000b6d0e1add53f000080fec665e43f0000c0dc338beb3f000000ace56eef3f0000009424"
            "9bef3f");
        QCOMPARE(found.size(), 106);
        const int dataAt = found.indexOf("data") + 8;
        const auto withFirst = [&](const QString& name, std::optional<double> first, bool others) {
            QByteArray bytes = found;
            for (int i = 0; i < 6; ++i) {
                double v;
                std::memcpy(&v, bytes.constData() + dataAt + 8 * i, 8);
                v = i == 0 ? first.value_or(v) : (others ? v : 0.0);
                std::memcpy(bytes.data() + dataAt + 8 * i, &v, 8);
            }
            return decode(writeBytes(m_dir.filePath(name), bytes));
        };
        const auto file = withFirst("found.wav", std::nullopt, true);
        const auto boundAlone = withFirst("bound alone.wav", double(SampleBound::Max), false);
        const auto fiveAlone = withFirst("five alone.wav", 0.0, true);
        QVERIFY(file->succeeded() && boundAlone->succeeded() && fiveAlone->succeeded());
        QCOMPARE(file->frames(), 36u);
        QCOMPARE(fiveAlone->frames(), 36u);
        double loudest = 0;
        for (size_t i = 0; i < file->samples().size(); ++i) {
            const float sample = file->samples()[i];
            QVERIFY(std::abs(sample) <= SampleBound::Max);
            const float five = sample - boundAlone->samples()[i];
            QVERIFY2(std::abs(five - fiveAlone->samples()[i]) < 2e-3f,
                     qPrintable(QString("sample %1: %2 where the five alone give %3").arg(i).arg(five).arg(fiveAlone->samples()[i])));
            loudest = std::max(loudest, double(std::abs(fiveAlone->samples()[i])));
        }
        QVERIFY(loudest > 0.3);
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
