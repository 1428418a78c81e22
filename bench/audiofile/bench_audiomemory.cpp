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
#include "AudioBenchFiles.h"
#include "FileChooser.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "PadDrop.h"
#include "SoundPadBackend.h"
#include "outside/panelkit.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    // The replacement keeps its choice in the settings store: a store of its
    // own, not the user's.
    QTemporaryDir home;
    audiobench::useOwnHome(home);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--one")
        return measure(args[2], args[3]);

    QStringList kinds{"wav", "mp3", "wide"};
    QStringList places{"in1", "pad"};
    double minutes = 11.5;
    QString dir;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--files")
            kinds = args[i + 1].split(',');
        else if (args[i] == "--places")
            places = args[i + 1].split(',');
        else if (args[i] == "--minutes")
            minutes = args[i + 1].toDouble();
        else if (args[i] == "--dir")
            dir = args[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    QTemporaryDir files;
    if (dir.isEmpty())
        dir = files.path();
    QDir().mkpath(dir);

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
