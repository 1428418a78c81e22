// What loading one long audio file costs in memory, and whether the window
// keeps answering meanwhile: the resident memory of the process before the
// load, at its peak and once the load has settled, and the longest time the
// event loop went without a turn, for the "In 1" music and a sound pad's clip.
// Both hand their clip to the process mixer, as ToneBench does. Each load
// runs in a child process of its own, so that each peak is its own.
//
//   bench_audiomemory [--files wav,mp3,wide] [--places in1,pad]
//                     [--minutes 11.5] [--dir FOLDER]
//
// (kUsage below, also what --help prints, says the options.)
// The files (made in FOLDER, a temporary folder by default; files already
// there are used again):
//   wav   44.1 kHz 16-bit stereo, made by sox;
//   mp3   the same, 192 kbit/s CBR by gst-launch-1.0;
//   wide  65,535 channels of 64-bit float at 48 kHz with 2 GiB of data
//         (4096 frames of 512 KiB), a sparse file of zeros.
// The figures are MiB: "before" is the resident memory once the program is
// up, "peak" the high-water mark from then on (VmHWM after a reset through
// /proc/self/clear_refs), "settled" the resident memory half a second after
// the load ended.
//
//   bench_audiomemory --repeat mp3,mp3tag,ircam,avi,flvhead,ogv,ts,tsaac
//                     [--counts 100,400]
//                     [--stall MS] [--dir FOLDER]
//
// What decoding one file after another costs a process that runs all day:
// each file decoded again and again by the decoder in one process (a child
// per file), each decoder made by a long-lived owner and deleted once done,
// as the sound pad does. The files:
//   mp3      3 s, 192 kbit/s CBR by gst-launch-1.0, without a tag (straight
//            to QtMultimedia);
//   mp3tag   the same audio by ffmpeg, with an ID3v2 tag before it, as most
//            encoders and taggers write one (GStreamer takes the tag for a
//            container: the stream probe, then QtMultimedia);
//   ircam    3 s of 44.1 kHz 16-bit stereo in an IRCAM file by sox (the
//            program's own pipeline around libsndfile's element);
//   avi      2 s of Motion JPEG video and no audio by ffmpeg (the stream
//            probe alone refuses it);
//   flvhead  the four bytes "FLV\"", the head of an FLV file (the probe
//            alone: its demuxer gives up on it);
//   ogv      3 s of Theora video and Vorbis audio by ffmpeg (the probe, then
//            the program's own pipeline, which decodes its audio alone);
//   ts       3 s of H.264 video (640x360) and AAC audio in MPEG-TS by ffmpeg
//            (the probe, then the program's own pipeline: through
//            QtMultimedia its video was decoded too, and the video decoder's
//            threads left freed memory in glibc's arenas at every decoding);
//   tsaac    the same AAC alone in MPEG-TS (the probe, then QtMultimedia).
// After each count of decodings it prints the resident memory (VmRSS), its
// high-water mark since the start (VmHWM), what the allocator has handed out
// and not had back (malloc's in-use bytes: what grows there is held, what
// grows in VmRSS alone is the allocator's keeping), the threads of the
// process, the seconds since the first decoding began and the last
// decoding's outcome; and last the growth from the first count to the last.
// --stall sets the decoder's stall time (by default its own, 5000 ms): a
// shorter one ends the FLV head's stalled decodings sooner.
//
//   bench_audiomemory --pads mp4,mkv,ts,webm,mp3,wav [--counts 100,200,300]
//                     [--seconds 10] [--dir FOLDER]
//
// What a person who loads pads all day leaves in the process: one file after
// another chosen through a pad's preset dialog, as the window does (its "…"
// button, "Choose", a file in Qt's file dialog), pads 1 to 8 by turns, each
// clip handed to the process mixer; the kinds by turns too, in one child
// process. The files, of --seconds each (made in FOLDER once):
//   mp4, mkv, ts  a music video: 720p H.264 and AAC in MP4, Matroska or
//                 MPEG-TS by ffmpeg (the probe, then the audio alone);
//   webm          the same in WebM, VP9 and Opus;
//   mp3, wav      its sound alone (QtMultimedia; read here).
// After each count of loads it prints the same columns as --repeat, the
// pad's state for the last outcome; last the growth from the first count to
// the last, and the resident memory once malloc_trim(0) has given back what
// the allocator kept free (in the heaps of every thread), with the time the
// trim took. A load that fails ends the run there, and the run ends with
// status 1 unless every count was reached with every load loaded.
#include "AllocatorThresholds.h"
#include "AudioBenchFiles.h"
#include "AudioFileDecoder.h"
#include "AudioFileOutcomeText.h"
#include "FileChooser.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "PadDrop.h"
#include "SoundPadBackend.h"
#include "outside/panelkit.h"

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

constexpr char kUsage[] =
    "usage: bench_audiomemory [--files wav,mp3,wide] [--places in1,pad] [--minutes 11.5] [--dir FOLDER]\n"
    "       bench_audiomemory --repeat KINDS [--counts 100,400] [--stall MS] [--dir FOLDER]\n"
    "       bench_audiomemory --pads KINDS [--counts 100,200,300] [--seconds 10] [--dir FOLDER]\n"
    "  --files    the long files to load once each: wav, mp3, wide (default wav,mp3,wide)\n"
    "  --places   where each is loaded: in1 (the \"In 1\" music), pad (default in1,pad)\n"
    "  --minutes  length of the wav and mp3 files (default 11.5)\n"
    "  --repeat   decode each file of these kinds again and again in one process:\n"
    "             mp3, mp3tag, ircam, avi, flvhead, ogv, ts, tsaac\n"
    "  --counts   after how many decodings the memory is printed (default 100,400)\n"
    "  --stall    the decoder's stall time in ms (default its own, 5000)\n"
    "  --pads     load files of these kinds through the pads' dialogs, pads 1 to 8 by turns,\n"
    "             in one process: mp4, mkv, ts, webm (720p music videos), mp3, wav\n"
    "             (counts by default 100,200,300)\n"
    "  --seconds  length of the files the pads load (default 10)\n"
    "  --dir      folder of the files, kept for the next run (default a temporary one)\n"
    "  -h, --help this text\n";

QString makeWide(const QString& path)
{
    constexpr quint16 channels = 65535;
    constexpr quint16 bits = 64;
    constexpr quint32 rate = 48000;
    constexpr quint32 dataBytes = 4096u * channels * (bits / 8);
    QByteArray h;
    QDataStream out(&h, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // The byte rate and the block alignment do not fit their fields; readers
    // take the frame from the channels and the bits.
    out << quint32(16) << quint16(3) << channels << rate << quint32(0) << quint16(0) << bits;
    out.writeRawData("data", 4);
    out << dataBytes;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(h) != h.size() || !f.resize(h.size() + qint64(dataBytes)))
        return {};
    return path;
}

QString makeFile(const QString& dir, const QString& kind, double minutes)
{
    if (kind == "wide") {
        const QString file = QDir(dir).filePath("wide.wav");
        return QFileInfo::exists(file) ? file : makeWide(file);
    }
    return audiobench::makeClip(dir, kind, minutes * 60);
}

// A file for --repeat, made in DIR once.
QString makeRepeatFile(const QString& dir, const QString& kind)
{
    const QString file = QDir(dir).filePath(kind == "flvhead"  ? QStringLiteral("head.flv")
                                            : kind == "avi"    ? QStringLiteral("video.avi")
                                            : kind == "ogv"    ? QStringLiteral("clip.ogv")
                                            : kind == "mp3tag" ? QStringLiteral("tagged.mp3")
                                            : kind == "ircam"  ? QStringLiteral("clip.sf")
                                            : kind == "ts"     ? QStringLiteral("video.ts")
                                            : kind == "tsaac"  ? QStringLiteral("audio.ts")
                                                               : QString());
    if (kind == "mp3")
        return audiobench::makeClip(dir, "mp3", 3);
    if (file.isEmpty() || QFileInfo::exists(file))
        return file;
    bool made = false;
    if (kind == "mp3tag") {
        const QString wav = audiobench::makeClip(dir, "wav", 3);
        made = !wav.isEmpty()
               && audiobench::runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a",
                                                 "192k", "-metadata", "title=Clip", file});
    } else if (kind == "ircam") {
        made = audiobench::runTool("sox", {"-r", "44100", "-c", "2", "-n", "-b", "16", file, "synth", "3", "sine",
                                           "440", "vol", "0.5"});
    } else if (kind == "flvhead") {
        QFile f(file);
        made = f.open(QIODevice::WriteOnly) && f.write("FLV\"", 4) == 4;
    } else if (kind == "ts") {
        made = audiobench::runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc2=size=640x360:rate=30", "-f", "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "libx264",
                                              "-c:a", "aac", "-f", "mpegts", file});
    } else if (kind == "tsaac") {
        const QString video = makeRepeatFile(dir, "ts");
        made = !video.isEmpty()
               && audiobench::runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", video, "-vn", "-c:a", "copy", "-f",
                                                 "mpegts", file});
    } else if (kind == "avi") {
        made = audiobench::runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "mjpeg", "-f", "avi",
                                              file});
    } else {
        made = audiobench::runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                                              "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v", "libtheora",
                                              "-c:a", "libvorbis", "-f", "ogg", file});
    }
    return made ? file : QString();
}

// A line of /proc/self/status in MiB.
double statusMiB(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

bool resetPeak()
{
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

void processFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One load in this process; prints "before peak settled gap seconds".
int measure(const QString& place, const QString& file)
{
    struct Chooser : FileChooser
    {
        QString path;
        QString chooseOpenFile(const QString&, const QString&, const QString&) override { return path; }
    };
    AudioManager::setPcmBackend(SoundPadBackend::make());
    Panelkit::MainSoundPadWidget pad;
    pad.show();
    In1Voice voice;
    Chooser chooser;
    chooser.path = file;
    In1MusicReplacer replacer(voice, &chooser);
    processFor(300);

    const double before = statusMiB("VmRSS");
    if (!resetPeak())
        std::fprintf(stderr, "cannot reset the peak: it counts from the start\n");
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start();

    QElapsedTimer took;
    took.start();
    std::function<bool()> busy;
    if (place == "in1") {
        replacer.pickFile();
        busy = [&] { return replacer.isDecoding(); };
    } else {
        QWidget* first = pad.findChild<QWidget*>("pad0");
        paddrop::dropOn(&pad, paddrop::centreOf(&pad, first), {QUrl::fromLocalFile(file)});
        busy = [first] { return first->property("stateName").toString() == "decoding"; };
    }
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double seconds = took.nsecsElapsed() / 1e9;
    ticker.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processFor(500);
    std::printf("%.0f %.0f %.0f %lld %.2f\n", before, statusMiB("VmHWM"), statusMiB("VmRSS"),
                static_cast<long long>(longestGap), seconds);
    return 0;
}

QString outcomeName(int outcome)
{
    const auto o = AudioFileDecoder::Outcome(outcome);
    return o == AudioFileDecoder::Outcome::Decoded
               ? QStringLiteral("decoded")
               : AudioFileOutcomeText::text(o, AudioFileOutcomeText::Language::English);
}

int threadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// COUNTS.last() decodings of FILE in this process; after each count prints
// "count rss hwm inuse threads outcome seconds".
int decodeMany(const QString& file, const QList<int>& counts, int stallMs)
{
    QObject owner;
    QElapsedTimer took;
    took.start();
    AudioFileDecoder::Outcome outcome = AudioFileDecoder::Outcome::Pending;
    for (int n = 1; n <= counts.last(); ++n) {
        auto* decoder = new AudioFileDecoder(file, &owner);
        decoder->setStallTimeout(stallMs);
        bool done = false;
        QObject::connect(decoder, &AudioFileDecoder::done, &owner, [&, decoder] {
            done = true;
            outcome = decoder->outcome();
            decoder->deleteLater();
        });
        decoder->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (counts.contains(n)) {
            const struct mallinfo2 heap = mallinfo2();
            std::printf("%d %.1f %.1f %.1f %d %d %.1f\n", n, statusMiB("VmRSS"), statusMiB("VmHWM"),
                        double(heap.uordblks + heap.hblkhd) / (1024 * 1024), threadCount(), int(outcome),
                        took.nsecsElapsed() / 1e9);
            std::fflush(stdout);
        }
    }
    return 0;
}

// A file for --pads, made in DIR once.
QString makePadFile(const QString& dir, const QString& kind, double seconds)
{
    if (kind == "mp3" || kind == "wav")
        return audiobench::makeClip(dir, kind, seconds);
    return audiobench::makeMusicVideo(dir, seconds, 720, kind);
}

// The pads' preset dialog: a window of its own, made at its first opening.
QDialog* presetDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("presetDialog"))
            return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

// Chooses FILE for pad INDEX as a person does: the pad's "…", "Choose", the
// file in the file dialog, then "Close". False when a part is missing.
bool chooseForPad(Panelkit::MainSoundPadWidget& pads, int index, const QString& file)
{
    auto* settings = pads.findChild<QToolButton*>(QStringLiteral("padSettings%1").arg(index));
    if (!settings)
        return false;
    settings->click();
    QDialog* dialog = presetDialog();
    auto* choose = dialog ? dialog->findChild<QPushButton*>("presetChooseButton") : nullptr;
    auto* close = dialog ? dialog->findChild<QPushButton*>("presetCloseButton") : nullptr;
    if (!choose || !close)
        return false;
    choose->click();
    auto* chooser = dialog->findChild<QFileDialog*>("presetFileDialog");
    if (!chooser)
        return false;
    chooser->selectFile(file);
    // What its "Open" button calls.
    QMetaObject::invokeMethod(chooser, "accept");
    close->click();
    return true;
}

// COUNTS.last() loads of FILES by turns, through the pads' dialogs, pads 1 to
// 8 by turns; after each count prints "count rss hwm inuse threads state
// seconds", and last the resident memory after malloc_trim(0).
int loadPads(const QStringList& files, const QList<int>& counts)
{
    AudioManager::setPcmBackend(SoundPadBackend::make());
    Panelkit::MainSoundPadWidget pads;
    pads.show();
    processFor(300);
    QElapsedTimer took;
    took.start();
    QString state;
    for (int n = 1; n <= counts.last(); ++n) {
        const int index = (n - 1) % 8;
        const QString& file = files[(n - 1) % files.size()];
        QWidget* pad = pads.findChild<QWidget*>(QStringLiteral("pad%1").arg(index));
        if (!pad || !chooseForPad(pads, index, file)) {
            std::fprintf(stderr, "the sound pad has no pad %d, dialog or file dialog\n", index + 1);
            return 1;
        }
        while ((state = pad->property("stateName").toString()) == "decoding")
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (state != "ready") {
            // A load that fails measures something else than loading pads.
            std::fprintf(stderr, "load %d: pad %d did not load %s: %s\n", n, index + 1, qPrintable(file),
                         qPrintable(pad->property("statusText").toString()));
            return 1;
        }
        if (counts.contains(n)) {
            // What the last load leaves to the event loop goes first, as it
            // does while a person picks the next file.
            processFor(500);
            const struct mallinfo2 heap = mallinfo2();
            std::printf("%d %.1f %.1f %.1f %d %s %.1f\n", n, statusMiB("VmRSS"), statusMiB("VmHWM"),
                        double(heap.uordblks + heap.hblkhd) / (1024 * 1024), threadCount(), qPrintable(state),
                        took.nsecsElapsed() / 1e9);
            std::fflush(stdout);
        }
    }
    QElapsedTimer trim;
    trim.start();
    malloc_trim(0);
    const double trimMs = trim.nsecsElapsed() / 1e6;
    std::printf("trimmed %.1f %.2f\n", statusMiB("VmRSS"), trimMs);
    return 0;
}

int padLoads(const QString& self, const QStringList& kinds, const QString& dir, const QString& counts, double seconds)
{
    QStringList files;
    for (const QString& kind : kinds) {
        const QString file = makePadFile(dir, kind, seconds);
        if (file.isEmpty()) {
            std::fprintf(stderr, "cannot make a file of kind %s\n", qPrintable(kind));
            return 1;
        }
        files << file;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, QStringList{"--padloads", counts} + files);
    const bool finished = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit;
    std::printf("%6s %8s %8s %10s %8s %9s  %s\n", "loads", "RSS MiB", "HWM MiB", "in use MiB", "threads", "seconds",
                "last pad");
    // A row for each count, in order, each after loads that all loaded: a
    // run that printed fewer rows, or other ones, measured something else.
    QList<int> wanted;
    for (const QString& c : counts.split(','))
        wanted << std::max(1, c.toInt());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    QList<QStringList> rows;
    double trimmed = -1;
    double trimMs = 0;
    for (const QString& line : QString::fromLatin1(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        if (f.size() == 3 && f[0] == "trimmed") {
            trimmed = f[1].toDouble();
            trimMs = f[2].toDouble();
            continue;
        }
        if (f.size() != 7) {
            std::fprintf(stderr, "bench_audiomemory: the pad loads printed a line of another kind: %s\n",
                         qPrintable(line));
            return 1;
        }
        rows << f;
        std::printf("%6s %8s %8s %10s %8s %9s  %s\n", qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[2]),
                    qPrintable(f[3]), qPrintable(f[4]), qPrintable(f[6]), qPrintable(f[5]));
    }
    std::fflush(stdout);
    if (!finished || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_audiomemory: the pad loads failed\n");
        return 1;
    }
    QList<int> reached;
    for (const QStringList& row : rows) {
        if (row[5] == QLatin1String("ready"))
            reached << row[0].toInt();
    }
    if (reached != wanted || trimmed < 0) {
        std::fprintf(stderr, "bench_audiomemory: the pad loads reached %d of the %d counts\n", int(reached.size()),
                     int(wanted.size()));
        return 1;
    }
    const QStringList& first = rows.first();
    const QStringList& last = rows.last();
    std::printf("%6s %+8.1f %+8.1f %+10.1f %+8d\n", qPrintable(QStringLiteral("%1-%2").arg(last[0], first[0])),
                last[1].toDouble() - first[1].toDouble(), last[2].toDouble() - first[2].toDouble(),
                last[3].toDouble() - first[3].toDouble(), last[4].toInt() - first[4].toInt());
    std::printf("after malloc_trim(0): %.1f MiB resident (%+.1f), the trim took %.2f ms\n", trimmed,
                trimmed - last[1].toDouble(), trimMs);
    return 0;
}

int repeat(const QString& self, const QStringList& kinds, const QString& dir, const QString& counts, int stallMs)
{
    std::printf("%-8s %6s %8s %8s %10s %8s %9s  %s\n", "file", "count", "RSS MiB", "HWM MiB", "in use MiB",
                "threads", "seconds", "outcome");
    for (const QString& kind : kinds) {
        const QString file = makeRepeatFile(dir, kind);
        if (file.isEmpty()) {
            std::fprintf(stderr, "cannot make a file of kind %s\n", qPrintable(kind));
            return 1;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {"--many", file, counts, QString::number(stallMs)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "the decodings of %s failed\n", qPrintable(file));
            return 1;
        }
        const QStringList lines = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split('\n');
        QStringList first;
        QStringList last;
        for (const QString& line : lines) {
            const QStringList f = line.split(' ');
            if (f.size() != 7)
                return 1;
            if (first.isEmpty())
                first = f;
            last = f;
            std::printf("%-8s %6s %8s %8s %10s %8s %9s  %s\n", qPrintable(kind), qPrintable(f[0]), qPrintable(f[1]),
                        qPrintable(f[2]), qPrintable(f[3]), qPrintable(f[4]), qPrintable(f[6]),
                        qPrintable(outcomeName(f[5].toInt())));
        }
        std::printf("%-8s %6s %+8.1f %+8.1f %+10.1f %+8d\n", qPrintable(kind),
                    qPrintable(QStringLiteral("%1-%2").arg(last[0], first[0])), last[1].toDouble() - first[1].toDouble(),
                    last[2].toDouble() - first[2].toDouble(), last[3].toDouble() - first[3].toDouble(),
                    last[4].toInt() - first[4].toInt());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program starts: the children measure what it keeps.
    AllocatorThresholds::fix();
    // The replacement keeps its choice in the settings store: a store of its
    // own, not the user's.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Before anything is made: a person asking for the options waits for
    // nothing.
    static const QStringList kKeys{"--repeat", "--counts", "--stall", "--pads", "--seconds",
                                   "--files", "--places", "--minutes", "--dir"};
    // The run's own children: "--one PLACE FILE", "--many FILE COUNTS STALL"
    // and "--padloads COUNTS FILE...".
    const bool child = (args.size() == 4 && args[1] == "--one") || (args.size() == 5 && args[1] == "--many")
                       || (args.size() >= 4 && args[1] == "--padloads");
    for (int i = 1; !child && i < args.size(); i += 2) {
        if (args[i] == "-h" || args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const QString why = !kKeys.contains(args[i]) ? QStringLiteral("unknown option %1").arg(args[i])
                            : i + 1 == args.size()   ? QStringLiteral("%1 wants a value").arg(args[i])
                                                     : QString();
        if (!why.isEmpty()) {
            std::fprintf(stderr, "bench_audiomemory: %s\n%s", qPrintable(why), kUsage);
            return 2;
        }
    }
    QTemporaryDir home;
    audiobench::useOwnHome(home);
    QApplication app(argc, argv);
    if (child && args[1] == "--one")
        return measure(args[2], args[3]);
    if (child && args[1] == "--many") {
        QList<int> counts;
        for (const QString& c : args[3].split(','))
            counts << std::max(1, c.toInt());
        std::sort(counts.begin(), counts.end());
        return decodeMany(args[2], counts, std::max(1, args[4].toInt()));
    }
    if (args.size() >= 4 && args[1] == "--padloads") {
        QList<int> counts;
        for (const QString& c : args[2].split(','))
            counts << std::max(1, c.toInt());
        std::sort(counts.begin(), counts.end());
        return loadPads(args.mid(3), counts);
    }

    QStringList kinds{"wav", "mp3", "wide"};
    QStringList places{"in1", "pad"};
    double minutes = 11.5;
    QString dir;
    QStringList repeatKinds;
    QStringList padKinds;
    double seconds = 10;
    QString counts;
    int stallMs = AudioFileDecoder::DefaultStallMs;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--repeat")
            repeatKinds = args[i + 1].split(',');
        else if (args[i] == "--counts")
            counts = args[i + 1];
        else if (args[i] == "--stall")
            stallMs = args[i + 1].toInt();
        else if (args[i] == "--pads")
            padKinds = args[i + 1].split(',');
        else if (args[i] == "--seconds")
            seconds = args[i + 1].toDouble();
        else if (args[i] == "--files")
            kinds = args[i + 1].split(',');
        else if (args[i] == "--places")
            places = args[i + 1].split(',');
        else if (args[i] == "--minutes")
            minutes = args[i + 1].toDouble();
        else if (args[i] == "--dir")
            dir = args[i + 1];
    }
    QTemporaryDir files;
    if (dir.isEmpty())
        dir = files.path();
    QDir().mkpath(dir);
    if (!padKinds.isEmpty())
        return padLoads(app.applicationFilePath(), padKinds, dir, counts.isEmpty() ? "100,200,300" : counts, seconds);
    if (!repeatKinds.isEmpty())
        return repeat(app.applicationFilePath(), repeatKinds, dir, counts.isEmpty() ? "100,400" : counts, stallMs);

    std::printf("%-5s %-4s %10s %10s %12s %12s %10s\n", "file", "to", "before MiB", "peak MiB", "settled MiB",
                "longest gap", "seconds");
    for (const QString& kind : kinds) {
        const QString file = makeFile(dir, kind, minutes);
        if (file.isEmpty())
            return 1;
        for (const QString& place : places) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(app.applicationFilePath(), {"--one", place, file});
            if (!child.waitForFinished(-1) || child.exitCode() != 0) {
                std::fprintf(stderr, "the load of %s to %s failed\n", qPrintable(file), qPrintable(place));
                return 1;
            }
            const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
            if (f.size() != 5)
                return 1;
            std::printf("%-5s %-4s %10s %10s %12s %9s ms %10s\n", qPrintable(kind), qPrintable(place),
                        qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[2]), qPrintable(f[3]), qPrintable(f[4]));
            std::fflush(stdout);
        }
    }
    return 0;
}
