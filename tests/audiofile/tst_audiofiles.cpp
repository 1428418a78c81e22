// Audio files of every kind a person hands over, through the sound pad's
// pads and through the "In 1" music replacement alike: each format at two
// rates, mono and stereo, the WAV files GStreamer gives up on, and hostile
// files (pictures, documents, cut-off heads, pipes), dropped on a pad. Checks what each does with them: the clip's length and level, or
// the reason the pad shows and the replacement's message.
#include "AudioFixtures.h"
#include "AudioHal.h"
#include "FileChooser.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "LoadWatch.h"
#include "MacAudioRecorder.h"
#include "PadDrop.h"
#include "TapMixer.h"
#include "TestMain.h"
#include "VirtualDeviceRouter.h"
#include "outside/panelkit.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace audiofixtures;

namespace {

constexpr int kWaitMs = 30000;

// What the pad hands its back end.
struct Backend
{
    std::vector<float> loaded;
    int loads = 0;

    AudioManager::PcmBackend make()
    {
        AudioManager::PcmBackend b;
        b.load = [this](int, const float* data, unsigned frames) {
            ++loads;
            loaded.assign(data, data + 2 * size_t(frames));
        };
        return b;
    }
};

// What the replacement hands the mixer's voice.
struct Voice : In1Voice
{
    std::vector<float> loaded;
    QStringList calls;
    void load(std::vector<float> lr, double rate) override
    {
        calls << QStringLiteral("load %1").arg(rate);
        loaded = std::move(lr);
    }
    void startLoop() override { calls << "start"; }
    void stop() override { calls << "stop"; }
};

struct Chooser : FileChooser
{
    QString path;
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return path; }
};

// How a row ends: decoded to about `frames` frames (within `tolerance`), or
// refused with the pad's English text and the replacement's reason, which is
// the pad's Chinese text.
struct Expect
{
    int frames = -1;
    int tolerance = 0;
    bool stereo = true;
    QString padText;
    QString in1Reason;
};

} // namespace

Q_DECLARE_METATYPE(Expect)

class TestAudioFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        struct Kind
        {
            const char* name;
            int tolerance; // frames at 48 kHz a coder may add or drop
        };
        // Lossy coders pad the start and the end to whole blocks: 1152
        // samples for MP3, 1024 for AAC (at 16 kHz, 3456 and 3072 frames at
        // 48 kHz).
        const Kind kinds[] = {{"wav16", 1},   {"wav24", 1},   {"wavf32", 1},   {"w64", 1},      {"aiff16", 1},
                              {"aifcf32", 1}, {"aifcf64", 1}, {"aifculaw", 1}, {"aifcalaw", 1}, {"flac", 16},
                              {"ogg", 16},    {"mp3", 7000},  {"opus", 1000},  {"m4a", 4500},   {"aac", 4500},
                              {"ts", 4500},   {"wma", 1000}};
        for (const Kind& kind : kinds) {
            for (const int rate : {16000, 44100}) {
                for (const int channels : {1, 2}) {
                    const QString name = QStringLiteral("%1 %2 Hz %3").arg(kind.name).arg(rate).arg(
                        channels == 1 ? "mono" : "stereo");
                    const QString base = m_dir.filePath(QString(name).replace(' ', '_'));
                    const QString k = kind.name;
                    QString file;
                    if (k == "wav16")
                        file = soxWav(base + ".wav", rate, channels, "-b 16", "0.5");
                    else if (k == "wav24")
                        file = soxWav(base + ".wav", rate, channels, "-b 24", "0.5");
                    else if (k == "wavf32")
                        file = soxWav(base + ".wav", rate, channels, "-e floating-point -b 32", "0.5");
                    else if (k == "aifcf32" || k == "aifcf64")
                        file = soxWav(base + ".aifc", rate, channels, "-e floating-point -b " + k.right(2), "0.5");
                    else if (k == "aifculaw" || k == "aifcalaw")
                        file = soxWav(base + ".aiff", rate, channels, QString("-e %1-law -b 8 -t sndfile").arg(k[4]),
                                      "0.5");
                    else if (k == "w64" || k == "aiff16")
                        file = soxWav(base + "." + k.left(4), rate, channels, "-b 16", "0.5");
                    else if (k == "flac" || k == "ogg")
                        file = soxFile(base + "." + k, rate, channels, 0.5);
                    else
                        file = gstFile(base + "." + k, rate, channels, 0.5);
                    QVERIFY2(!file.isEmpty(), qPrintable(name));
                    Expect e;
                    e.frames = 24000;
                    e.tolerance = kind.tolerance;
                    e.stereo = channels == 2;
                    m_rows.emplace_back(name, file, e);
                }
            }
        }

        // GStreamer's WAV reader gives up on these: the data's byte count is
        // odd, the RIFF pad byte follows it.
        Expect odd24;
        odd24.frames = 4801; // 4411 frames at 44.1 kHz
        odd24.stereo = false;
        m_rows.emplace_back("24-bit mono, odd size", soxWav(m_dir.filePath("odd24.wav"), 44100, 1, "-b 24", "4411s"),
                            odd24);
        Expect odd8;
        odd8.frames = 4806; // 801 frames at 8 kHz
        odd8.stereo = false;
        m_rows.emplace_back("8-bit mono, odd frame count", soxWav(m_dir.filePath("odd8.wav"), 8000, 1, "-b 8", "801s"),
                            odd8);

        // Valid WAV layouts of fewer valid bits than their containers, and
        // a format chunk after the data.
        Expect tenth;
        tenth.frames = 4800;
        m_rows.emplace_back("20 bits in 3 bytes", pcmWav(m_dir.filePath("20bit.wav"), 44100, 2, 20, 3, 4410), tenth);
        m_rows.emplace_back("12 bits in 2 bytes", pcmWav(m_dir.filePath("12bit.wav"), 44100, 2, 12, 2, 4410), tenth);
        m_rows.emplace_back("data before its format",
                            pcmWav(m_dir.filePath("datafirst.wav"), 44100, 2, 16, 2, 4410, true), tenth);

        // Kinds GStreamer reads through libsndfile's element: IRCAM through a
        // pipeline linked before it plays, 8SVX (a stereo body is its two
        // channels one after the other) by the program's own reader.
        Expect half;
        half.frames = 24000;
        half.tolerance = 1;
        m_rows.emplace_back("IRCAM 44100 Hz stereo", soxWav(m_dir.filePath("tone.sf"), 44100, 2, "-b 16", "0.5"),
                            half);
        m_rows.emplace_back("8SVX 16000 Hz stereo", soxWav(m_dir.filePath("tone.8svx"), 16000, 2, "-b 8", "0.5"),
                            half);

        // The audio of a video file (GStreamer tries no video sink for it).
        Expect video;
        video.frames = 96256;
        video.tolerance = 2000;
        video.stereo = false;
        m_rows.emplace_back("Matroska, video and audio", videoAndAudio(m_dir.filePath("video.mkv"), "matroskamux"),
                            video);

        // A header that declares 2^31 frames over a file holding 0.1 s: what
        // the file holds counts.
        Expect declared;
        declared.frames = 4800;
        declared.stereo = false;
        m_rows.emplace_back("header declares 2^31 frames",
                            writeBytes(m_dir.filePath("declared.wav"),
                                       wavHeader(48000, 0x80000000u, 1, 8) + QByteArray(4800, char(128 + 64))),
                            declared);
        // 8-bit mono at 0.5 (DC): level checked as the sine's would not be.
        m_dc.insert("header declares 2^31 frames");

        Expect tooLong;
        tooLong.padText = "Too long (over 12 min)";
        tooLong.in1Reason = "太长（超过 12 分钟）";
        // 1 MiB of samples at 1 Hz: 73 hours once at 48 kHz.
        m_rows.emplace_back("1 Hz", writeBytes(m_dir.filePath("one_hertz.wav"), wavHeader(1, 1 << 20) + sineBytes(1 << 18, 1)),
                            tooLong);
        // 3.1 hours at 48 kHz, all of it there (a sparse file of 2 GiB).
        const quint32 sparseData = 0x7FFFFF00u;
        m_rows.emplace_back("2 GiB", sparseFile(m_dir.filePath("sparse.wav"), wavHeader(48000, sparseData),
                                                44 + qint64(sparseData)),
                            tooLong);

        Expect notAudio;
        notAudio.padText = "Not an audio file";
        notAudio.in1Reason = "不是音频文件";
        m_rows.emplace_back("random bytes", randomFile(m_dir.filePath("random.wav"), 65536, 7), notAudio);
        // Readable, but no audio in it: GStreamer says it cannot read the
        // stream, not that the file cannot be opened.
        // Plainly no audio by their content: refused without GStreamer,
        // which stays prerolling on a GIF and takes a PDF for a kind whose
        // decoder is missing.
        m_rows.emplace_back("PNG image", imageFile(m_dir.filePath("image.png"), "png"), notAudio);
        m_rows.emplace_back("GIF image", imageFile(m_dir.filePath("image.gif"), "gif"), notAudio);
        m_rows.emplace_back("PDF", writeBytes(m_dir.filePath("document.pdf"), kPdf), notAudio);
        // The head of a container: a kind that carries audio, cut short.
        Expect cannotDecode;
        cannotDecode.padText = "Cannot decode";
        cannotDecode.in1Reason = "无法解码";
        m_rows.emplace_back("FLV head", writeBytes(m_dir.filePath("head.flv"), "FLV\""), cannotDecode);
        m_rows.emplace_back("cut M4A head",
                            head(m_dir.filePath("cut.m4a"), gstFile(m_dir.filePath("whole.m4a"), 44100, 2, 10), 65536),
                            cannotDecode);
        // A kind GStreamer knows, without its decoder here.
        Expect unsupported;
        unsupported.padText = "Format not supported";
        unsupported.in1Reason = "不支持此格式";
        m_rows.emplace_back("Core Audio", cafFile(m_dir.filePath("tone.caf"), 44100, 2, 4410), unsupported);
        Expect empty;
        empty.padText = "No audio found";
        empty.in1Reason = "没有音频";
        m_rows.emplace_back("empty file", writeBytes(m_dir.filePath("empty.mp3"), {}), empty);
        m_rows.emplace_back("MP4, video only", videoMp4(m_dir.filePath("video.mp4")), empty);
        // Its demuxer tells its streams; GStreamer had waited the stall time.
        m_rows.emplace_back("FLV, video only", videoOnly(m_dir.filePath("video.flv"), "flv", "flv"), empty);
        // Read for ever, or never: a pad takes neither, also from a drop.
        Expect cannotOpen;
        cannotOpen.padText = "Cannot open the file";
        cannotOpen.in1Reason = "无法打开文件";
        const QString fifo = m_dir.filePath("pipe.wav");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        m_rows.emplace_back("FIFO", fifo, cannotOpen);
        const QString zero = m_dir.filePath("zero.wav");
        QVERIFY(QFile::link("/dev/zero", zero));
        m_rows.emplace_back("link to /dev/zero", zero, cannotOpen);
        Expect folder;
        folder.padText = "A folder, not a file";
        folder.in1Reason = "是文件夹，不是文件";
        QVERIFY(QDir(m_dir.path()).mkdir("a folder.wav"));
        m_rows.emplace_back("folder", m_dir.filePath("a folder.wav"), folder);
        for (const auto& [name, file, e] : m_rows)
            QVERIFY2(!file.isEmpty(), qPrintable(name));
    }

    void init()
    {
        QSettings(QStringLiteral("Tonebench"), QStringLiteral("SoundPad")).clear();
        Panelkit::setLanguage(Panelkit::English);
        m_backend = std::make_unique<Backend>();
        AudioManager::setPcmBackend(m_backend->make());
        m_pad = std::make_unique<Panelkit::MainSoundPadWidget>();
        m_pad->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pad.get()));
    }

    void cleanup()
    {
        m_pad.reset();
        AudioManager::setPcmBackend({});
        m_backend.reset();
    }

    void files_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<bool>("dc");
        for (const auto& [name, file, e] : m_rows)
            QTest::newRow(qPrintable(name)) << file << e << m_dc.contains(name);
    }

    // Dropped on a pad: the clip the back end gets, or what the pad says.
    void files()
    {
        QFETCH(QString, file);
        QFETCH(Expect, expect);
        QFETCH(bool, dc);
        QWidget* pad = m_pad->findChild<QWidget*>("pad1");
        QVERIFY(drop(pad, file));
        QTRY_VERIFY_WITH_TIMEOUT(pad->property("stateName").toString() != "decoding", kWaitMs);
        if (expect.frames < 0) {
            QCOMPARE(pad->property("stateName").toString(), QString("failed"));
            QCOMPARE(pad->property("statusText").toString(), expect.padText);
            Panelkit::setLanguage(Panelkit::Chinese);
            QCOMPARE(pad->property("statusText").toString(), expect.in1Reason);
            QCOMPARE(m_backend->loads, 0);
        } else {
            QCOMPARE(pad->property("stateName").toString(), QString("ready"));
            QCOMPARE(m_backend->loads, 1);
            checkClip(m_backend->loaded, expect, dc);
        }

        // The same file picked as the "In 1" music, with the replacement on.
        Voice voice;
        Chooser chooser;
        chooser.path = file;
        In1MusicReplacer replacer(voice, &chooser);
        QSignalSpy status(&replacer, &In1MusicReplacer::statusChanged);
        QVERIFY(replacer.replace(true));
        QTRY_VERIFY_WITH_TIMEOUT(!replacer.isDecoding(), kWaitMs);
        const QString name = QFileInfo(file).fileName();
        if (expect.frames < 0) {
            QCOMPARE(status.last().value(0).toString().section(", ", 0, 0),
                     QString("解码失败: %1: %2").arg(expect.in1Reason, name));
            QVERIFY(!replacer.isDecoded());
            QVERIFY(!voice.calls.contains("start"));
            // Refused, it would be refused again at every start: neither the
            // file nor the switch is kept.
            QVERIFY(!replacer.isActive());
            QCOMPARE(replacer.musicPath(), QString());
        } else {
            QCOMPARE(voice.calls, (QStringList{"load 48000", "start"}));
            QCOMPARE(status.last().value(0).toString(), "已用音乐替代 In1: " + name);
            checkClip(voice.loaded, expect, dc);
        }
    }

    // 65,535 channels of 64-bit float make a frame of 512 KiB: 2 GiB of
    // data are 4096 frames, 85 ms at 48 kHz (a sparse file of zeros). On a
    // pad and as the "In 1" music, such a file is read without holding much
    // of it at once, and the window answers all the while.
    void wideFramesKeepTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("onPad");
        QTest::newRow("pad") << true;
        QTest::newRow("In 1") << false;
    }
    void wideFramesKeepTheWindowAnswering()
    {
        QFETCH(bool, onPad);
        const quint32 frames = 4096;
        const quint32 dataBytes = frames * 65535u * 8u;
        const QString file = sparseFile(m_dir.filePath("wide.wav"), wavHeader(48000, dataBytes, 65535, 64, 3),
                                        44 + qint64(dataBytes));
        QVERIFY(!file.isEmpty());
        Voice voice;
        Chooser chooser;
        chooser.path = file;
        In1MusicReplacer replacer(voice, &chooser);
        QWidget* pad = m_pad->findChild<QWidget*>("pad1");

        LoadWatch watch;
        if (!watch.peakWasReset())
            QSKIP("the kernel keeps the peak of resident memory from the start");
        if (onPad) {
            QVERIFY(drop(pad, file));
            QVERIFY(watch.runUntil([pad] { return pad->property("stateName").toString() != "decoding"; }, kWaitMs));
            QCOMPARE(pad->property("stateName").toString(), QString("ready"));
            QCOMPARE(m_backend->loaded.size(), size_t(2 * frames));
        } else {
            QVERIFY(replacer.replace(true));
            QVERIFY(watch.runUntil([&replacer] { return !replacer.isDecoding(); }, kWaitMs));
            QCOMPARE(voice.calls, (QStringList{"load 48000", "start"}));
            QCOMPARE(voice.loaded.size(), size_t(2 * frames));
        }
        QVERIFY2(watch.longestGapMs() < 100, qPrintable(QString("%1 ms").arg(watch.longestGapMs())));
        QVERIFY2(watch.peakGrowthMiB() < 600, qPrintable(QString("%1 MiB").arg(watch.peakGrowthMiB())));
    }

    // 11.5 minutes of 48 kHz stereo, 253 MiB once decoded, as the "In 1"
    // music of a mixer: held once at the peak, by the mixer, and not a second
    // time by the decoder that made it.
    void longMusicIsHeldOnce()
    {
        const QString file = soxWav(m_dir.filePath("long music.wav"), 48000, 2, "-b 16", "690");
        QVERIFY(!file.isEmpty());
        TapMixer mixer(ahal::AudioHal::instance(), VirtualDeviceRouter::shared(), MacAudioRecorder::shared());
        In1Voice voice(&mixer);
        Chooser chooser;
        chooser.path = file;
        In1MusicReplacer replacer(voice, &chooser);

        LoadWatch watch;
        if (!watch.peakWasReset())
            QSKIP("the kernel keeps the peak of resident memory from the start");
        QVERIFY(replacer.replace(true));
        QVERIFY(watch.runUntil([&replacer] { return !replacer.isDecoding(); }, 2 * kWaitMs));
        QFile::remove(file);
        QVERIFY(replacer.isDecoded());
        QVERIFY(mixer.recPlayIsPlaying(1));
        const double clipMiB = 690.0 * 48000 * 2 * sizeof(float) / (1 << 20);
        QVERIFY2(watch.peakGrowthMiB() < 1.5 * clipMiB,
                 qPrintable(QString("%1 MiB for a clip of %2 MiB").arg(watch.peakGrowthMiB()).arg(clipMiB)));
    }

private:
    bool drop(QWidget* pad, const QString& file)
    {
        return paddrop::dropOn(m_pad.get(), paddrop::centreOf(m_pad.get(), pad), {QUrl::fromLocalFile(file)});
    }

    static void checkClip(const std::vector<float>& lr, const Expect& expect, bool dc)
    {
        const int frames = int(lr.size() / 2);
        QVERIFY2(std::abs(frames - expect.frames) <= expect.tolerance,
                 qPrintable(QString("%1 frames, %2 expected").arg(frames).arg(expect.frames)));
        const double left = middleRms(lr, 0);
        const double right = middleRms(lr, 1);
        const double wantLeft = dc ? 0.5 : 0.5 / std::sqrt(2.0);
        const double wantRight = expect.stereo ? wantLeft / 2 : wantLeft;
        QVERIFY2(std::abs(left - wantLeft) < 0.08 * wantLeft, qPrintable(QString("left %1").arg(left)));
        QVERIFY2(std::abs(right - wantRight) < 0.08 * wantRight, qPrintable(QString("right %1").arg(right)));
    }

    QTemporaryDir m_dir;
    std::vector<std::tuple<QString, QString, Expect>> m_rows;
    QSet<QString> m_dc;
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<Panelkit::MainSoundPadWidget> m_pad;
};

TB_TEST_MAIN(TestAudioFiles)
#include "tst_audiofiles.moc"
