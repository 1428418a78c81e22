// How long the sound pad and the "In 1" music replacement take to load an
// audio file, as seconds per minute of audio, for clips of 5 s, 1 min and
// 10 min (44.1 kHz stereo) in WAV, FLAC and MP3 (and on demand IRCAM "sf",
// NIST SPHERE "nist" and 8SVX "8svx"), both measured on the same files in the
// same run, turn about.
//
// The pad is the real MainSoundPadWidget of libPanelkit: a file dropped on a
// pad, timed until its clip reaches the PCM back end. The replacement is the
// program's In1MusicReplacer: a picked file, timed until its music reaches
// the voice. Neither back end copies or plays anything.
//
// The options (kUsage below, also what --help prints): the lengths, the
// formats, the loads of each file, the time-out and the folder of the files.
//
// The files are made with sox (WAV, FLAC, IRCAM, NIST, 8SVX) and
// gst-launch-1.0 (MP3) in FOLDER
// (a temporary folder by default; files already there are used again). Each
// figure is the fastest of N loads (5 by default): whatever else runs on the
// machine only adds to a load's time. A load that takes longer than the
// time-out is stopped and shown as "> T"; a file that does not load is shown
// as "failed" as soon as the pad or the replacement gives up on it, and the
// program then ends with status 1. The last lines compare the pad's
// time per minute across the lengths (longest over shortest, and the range
// over all lengths: a few milliseconds of fixed cost weigh on the shortest
// clip) and with the replacement's (pad over replacement), per format. The
// replacement's time includes storing its choice in the settings file.
//
// With --videos, a music video of each length given (1080p H.264 and AAC in
// MP4, by ffmpeg) is loaded on the pad instead, by turns with the same
// audio alone (its AAC copied into an M4A), N times each: every load, the
// median of each, and the video's median over the audio's. A decoding that
// decoded the video too took many times the audio's time. The first load
// that fails or is stopped ends the run, with status 1.
#include "AudioBenchFiles.h"
#include "FileChooser.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "PadDrop.h"
#include "outside/panelkit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: bench_audioload [--lengths 5,60,600] [--formats wav,flac,mp3]\n"
    "                       [--repeat N] [--timeout SECONDS] [--dir FOLDER]\n"
    "       bench_audioload --videos 30[,60] [--repeat N] [--timeout SECONDS] [--dir FOLDER]\n"
    "  --lengths  seconds of each clip (default 5,60,600)\n"
    "  --formats  wav, flac, mp3, sf (IRCAM), nist (NIST SPHERE), 8svx (default wav,flac,mp3)\n"
    "  --repeat   loads of each file; the fastest is shown (default 5)\n"
    "  --timeout  seconds a load may take before it is stopped (default 300)\n"
    "  --dir      folder of the files, kept for the next run (default a temporary one)\n"
    "  --videos   seconds of each music video, loaded on the pad by turns with its audio alone,\n"
    "             instead of the clips\n"
    "  -h, --help this text\n";

struct Options
{
    QList<int> lengths{5, 60, 600};
    QList<int> videos;
    QStringList formats{"wav", "flac", "mp3"};
    int repeat = 5;
    double timeout = 300;
    QString dir;
};

// What loading a file came to: its seconds, or why there are none.
struct Timing
{
    std::optional<double> seconds;
    bool failed = false; // did not load; without seconds and not failed, the time-out stopped it
};

// Runs the event loop until done() or the time-out; the seconds taken.
template <typename Done>
std::optional<double> waitFor(Done done, double timeout)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout * 1000)
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!done())
            QCoreApplication::sendPostedEvents();
    }
    return t.nsecsElapsed() / 1e9;
}

class PadRig
{
public:
    PadRig()
    {
        AudioManager::PcmBackend backend;
        backend.load = [this](int, const float*, unsigned frames) { m_loaded = frames; };
        AudioManager::setPcmBackend(backend);
        renew();
    }

    // Drops the file on the first pad and waits for its clip, or for the
    // pad to show that the file failed.
    Timing load(const QString& file, double timeout)
    {
        m_loaded.reset();
        QElapsedTimer t;
        t.start();
        QWidget* pad = m_widget->findChild<QWidget*>("pad0");
        paddrop::dropOn(m_widget.get(), paddrop::centreOf(m_widget.get(), pad), {QUrl::fromLocalFile(file)});
        const auto failed = [pad] { return pad->property("stateName").toString() == QLatin1String("failed"); };
        const auto waited = waitFor([&] { return m_loaded.has_value() || failed(); }, timeout);
        if (!waited) {
            renew(); // the only way to stop a pad's decoding
            return {};
        }
        if (!m_loaded || *m_loaded == 0) {
            std::fprintf(stderr, "the pad loaded nothing of %s\n", qPrintable(file));
            return {std::nullopt, true};
        }
        return {t.nsecsElapsed() / 1e9};
    }

private:
    void renew()
    {
        m_widget = std::make_unique<Panelkit::MainSoundPadWidget>();
        m_widget->show();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<Panelkit::MainSoundPadWidget> m_widget;
    std::optional<unsigned> m_loaded;
};

class In1Rig
{
public:
    Timing load(const QString& file, double timeout)
    {
        m_voice.loaded.reset();
        m_chooser.path = file;
        QElapsedTimer t;
        t.start();
        m_replacer.pickFile();
        const auto waited = waitFor([this] { return !m_replacer.isDecoding(); }, timeout);
        if (!waited || !m_voice.loaded || *m_voice.loaded == 0)
            std::fprintf(stderr, "the replacement loaded nothing of %s\n", qPrintable(file));
        if (!waited)
            return {};
        if (!m_voice.loaded || *m_voice.loaded == 0)
            return {std::nullopt, true};
        return {t.nsecsElapsed() / 1e9};
    }

private:
    struct Voice : In1Voice
    {
        std::optional<unsigned> loaded;
        void load(std::vector<float> lr, double) override { loaded = unsigned(lr.size() / 2); }
        void startLoop() override {}
        void stop() override {}
    };
    struct Chooser : FileChooser
    {
        QString path;
        QString chooseOpenFile(const QString&, const QString&, const QString&) override { return path; }
    };

    Voice m_voice;
    Chooser m_chooser;
    In1MusicReplacer m_replacer{m_voice, &m_chooser};
};

double fastest(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

QString figure(const Timing& timing, double timeout)
{
    if (timing.seconds)
        return QString::number(*timing.seconds, 'f', 3);
    return timing.failed ? QStringLiteral("failed") : QStringLiteral("> %1").arg(timeout);
}

[[noreturn]] void refuse(const QString& why)
{
    std::fprintf(stderr, "bench_audioload: %s\n%s", qPrintable(why), kUsage);
    std::exit(2);
}

QList<int> numbers(const QString& list)
{
    QList<int> n;
    for (const QString& s : list.split(','))
        n << s.toInt();
    return n;
}

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); i += 2) {
        const QString& key = args[i];
        if (key == "-h" || key == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        static const QStringList kKeys{"--lengths", "--videos", "--formats", "--repeat", "--timeout", "--dir"};
        if (!kKeys.contains(key))
            refuse(QStringLiteral("unknown option %1").arg(key));
        if (i + 1 == args.size())
            refuse(QStringLiteral("%1 wants a value").arg(key));
        const QString& value = args[i + 1];
        if (key == "--lengths") {
            o.lengths = numbers(value);
        } else if (key == "--videos") {
            o.videos = numbers(value);
        } else if (key == "--formats") {
            o.formats = value.split(',');
        } else if (key == "--repeat") {
            o.repeat = std::max(1, value.toInt());
        } else if (key == "--timeout") {
            o.timeout = value.toDouble();
        } else if (key == "--dir") {
            o.dir = value;
        }
    }
    return o;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A music video of each length against its audio alone, on the pad, by
// turns.
int videos(const Options& o, const QString& dir, PadRig& pad)
{
    std::printf("%-7s %5s %10s %10s\n", "length", "load", "video s", "audio s");
    for (const int seconds : o.videos) {
        const QString video = audiobench::makeMusicVideo(dir, seconds);
        const QString audio = video.isEmpty() ? QString() : audiobench::audioAlone(video);
        if (audio.isEmpty())
            return 1;
        std::vector<double> videoTimes;
        std::vector<double> audioTimes;
        for (int r = 0; r < o.repeat; ++r) {
            const Timing v = pad.load(video, o.timeout);
            const Timing a = pad.load(audio, o.timeout);
            if (!v.seconds || !a.seconds) {
                std::printf("%5d s %5d %10s %10s\n", seconds, r + 1, qPrintable(figure(v, o.timeout)),
                            qPrintable(figure(a, o.timeout)));
                return 1;
            }
            videoTimes.push_back(*v.seconds);
            audioTimes.push_back(*a.seconds);
            std::printf("%5d s %5d %10.3f %10.3f\n", seconds, r + 1, *v.seconds, *a.seconds);
            std::fflush(stdout);
        }
        const double v = median(videoTimes);
        const double a = median(audioTimes);
        std::printf("%5d s median %9.3f %10.3f  video/audio %.2f (goal <= 1.5)\n", seconds, v, a, v / a);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The replacement keeps its choice in the settings store: a store of its
    // own, not the user's.
    // Before the application, which would say what it misses first.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options o = parse(args);
    QTemporaryDir home;
    audiobench::useOwnHome(home);
    QApplication app(argc, argv);
    QTemporaryDir files;
    const QString dir = o.dir.isEmpty() ? files.path() : o.dir;
    QDir().mkpath(dir);

    PadRig pad;
    if (!o.videos.isEmpty())
        return videos(o, dir, pad);
    In1Rig in1;
    std::printf("%-6s %8s %10s %10s %10s %10s %8s\n", "format", "length", "pad s", "pad s/min", "in1 s", "in1 s/min",
                "pad/in1");
    std::map<QString, std::vector<std::optional<double>>> padPerMinute;
    std::map<QString, std::vector<std::optional<double>>> ratios;
    bool anyFailed = false;
    for (const QString& format : o.formats) {
        for (const int seconds : o.lengths) {
            const QString file = audiobench::makeClip(dir, format, seconds);
            if (file.isEmpty())
                return 1;
            std::vector<double> padTimes;
            std::vector<double> in1Times;
            std::optional<Timing> padStopped; // the pad's first load without seconds ends its loads of the file
            bool in1Failed = false;
            for (int r = 0; r < o.repeat; ++r) {
                if (!padStopped) {
                    const Timing t = pad.load(file, o.timeout);
                    if (t.seconds)
                        padTimes.push_back(*t.seconds);
                    else
                        padStopped = t;
                }
                const Timing t = in1.load(file, o.timeout);
                if (t.seconds)
                    in1Times.push_back(*t.seconds);
                in1Failed = in1Failed || t.failed;
            }
            const double minutes = seconds / 60.0;
            const Timing padS = padStopped ? *padStopped : Timing{fastest(padTimes)};
            const Timing in1S = in1Failed ? Timing{std::nullopt, true}
                                : in1Times.empty() ? Timing{}
                                                   : Timing{fastest(in1Times)};
            anyFailed = anyFailed || padS.failed || in1S.failed;
            const auto per = [minutes](const Timing& t) {
                return t.seconds ? Timing{*t.seconds / minutes} : t;
            };
            const std::optional<double> ratio =
                padS.seconds && in1S.seconds ? std::optional<double>(*padS.seconds / *in1S.seconds) : std::nullopt;
            padPerMinute[format].push_back(per(padS).seconds);
            ratios[format].push_back(ratio);
            std::printf("%-6s %6d s %10s %10s %10s %10s %8s\n", qPrintable(format), seconds,
                        qPrintable(figure(padS, o.timeout)), qPrintable(figure(per(padS), o.timeout / minutes)),
                        qPrintable(figure(in1S, o.timeout)), qPrintable(figure(per(in1S), o.timeout / minutes)),
                        ratio ? qPrintable(QString::number(*ratio, 'f', 2)) : "-");
            std::fflush(stdout);
        }
    }
    std::printf("\nper format: the pad's s/min, longest clip over shortest (goal <= 1.5) and largest over smallest; "
                "the pad over the replacement, the largest (goal <= 1.5)\n");
    for (const QString& format : o.formats) {
        const auto& per = padPerMinute[format];
        QString spread = "-";
        QString range = "-";
        if (per.size() >= 2 && per.front() && per.back()) {
            spread = QString::number(*per.back() / *per.front(), 'f', 2);
            double low = *per.front();
            double high = low;
            for (const auto& p : per) {
                low = std::min(low, p.value_or(low));
                high = std::max(high, p.value_or(high));
            }
            range = QString::number(high / low, 'f', 2);
        } else if (per.size() >= 2 && !per.back()) {
            spread = "unbounded";
        }
        double worst = 0;
        bool all = true;
        for (const auto& r : ratios[format]) {
            if (r)
                worst = std::max(worst, *r);
            else
                all = false;
        }
        std::printf("%-6s longest/shortest %s (range %s), pad/in1 %s%s\n", qPrintable(format), qPrintable(spread),
                    qPrintable(range),
                    qPrintable(QString::number(worst, 'f', 2)), all ? "" : " (some pad loads stopped)");
    }
    return anyFailed ? 1 : 0;
}
