// The stream probe (StreamProbe) asked again and again, in one process, about
// one file: a 3-s MP3 with an ID3v2 tag by default, the kind a pad load
// probes before QtMultimedia decodes it. It counts the answers and prints how
// many probes a second it made.
//
// What it is for: a fault that shows once in tens of thousands of probes.
// The probe's parsebin used to plug a parser, and expose the parser's pad
// from another thread, freeing its record of the pad while the parser's own
// thread could still read it in parsebin's pad probe. The read of freed
// memory in GStreamer's own (uninstrumented) code shows reliably when the
// freed memory is filled: with a build of the benchmarks under
// AddressSanitizer (-DTB_SANITIZE=address -DTB_BUILD_BENCH=ON), GStreamer's
// slices from malloc and freed memory zeroed,
//
//   G_SLICE=always-malloc ASAN_OPTIONS=detect_leaks=0:max_free_fill_size=4096 \
//     bench_streamprobe --repeat 20000
//
// in several processes at once on a loaded machine, the parser's thread died
// in parsebin's pad_event_cb (docs/benchmarks.md has the figures).
//
// The options (kUsage below, also what --help prints): the probes, the file,
// the time each probe is given.
#include "AudioFixtures.h"
#include "StreamProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

constexpr char kUsage[] =
    "usage: bench_streamprobe [--repeat N] [--file FILE] [--timeout MS]\n"
    "  --repeat   probes of the file, one after the other (default 2000)\n"
    "  --file     the file probed (default a 3-s MP3 with an ID3v2 tag, made in a temporary folder)\n"
    "  --timeout  milliseconds each probe is given (default 5000)\n"
    "  -h, --help this text\n";

// A 3-s MP3 with an ID3v2 tag before its first frame, made as the tests
// make theirs.
QString taggedMp3(const QString& folder)
{
    QFile mp3(audiofixtures::gstFile(folder + "/plain.mp3", 44100, 2, 3));
    if (mp3.fileName().isEmpty() || !mp3.open(QIODevice::ReadOnly))
        return {};
    return audiofixtures::writeBytes(folder + "/tagged.mp3", audiofixtures::id3Tag(4096) + mp3.readAll());
}

const char* name(StreamProbe::Streams streams)
{
    switch (streams) {
    case StreamProbe::Streams::Pending:
        return "pending";
    case StreamProbe::Streams::Unknown:
        return "unknown";
    case StreamProbe::Streams::WithAudio:
        return "with audio";
    case StreamProbe::Streams::WithoutAudio:
        return "without audio";
    case StreamProbe::Streams::Failed:
        return "failed";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int repeat = 2000;
    int timeout = 5000;
    QString file;
    // Before anything is made: a person asking for the options waits for
    // nothing.
    for (int i = 0; i < args.size(); i += 2) {
        if (args[i] == "-h" || args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        bool number = true;
        QString why;
        if (args[i] != "--repeat" && args[i] != "--file" && args[i] != "--timeout")
            why = QStringLiteral("unknown option %1").arg(args[i]);
        else if (i + 1 == args.size())
            why = QStringLiteral("%1 wants a value").arg(args[i]);
        else if (args[i] == "--file")
            file = args[i + 1];
        else if (args[i] == "--repeat")
            repeat = args[i + 1].toInt(&number);
        else
            timeout = args[i + 1].toInt(&number);
        if (why.isEmpty() && (!number || repeat < 1 || timeout < 1))
            why = QStringLiteral("%1 wants a whole number above 0").arg(args[i]);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "bench_streamprobe: %s\n%s", qPrintable(why), kUsage);
            return 2;
        }
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (file.isEmpty())
        file = taggedMp3(folder.path());
    if (file.isEmpty() || !QFile::exists(file)) {
        std::fprintf(stderr, "bench_streamprobe: no file to probe\n");
        return 1;
    }
    std::printf("probing %s %d times\n", qPrintable(file), repeat);
    std::fflush(stdout);
    std::map<StreamProbe::Streams, int> answers;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < repeat; ++i) {
        StreamProbe probe(file);
        QEventLoop loop;
        QObject::connect(&probe, &StreamProbe::done, &loop, &QEventLoop::quit);
        probe.start(timeout);
        loop.exec();
        ++answers[probe.streams()];
    }
    const double seconds = double(clock.elapsed()) / 1000;
    for (const auto& [streams, count] : answers)
        std::printf("%-14s %d\n", name(streams), count);
    std::printf("%.1f probes a second\n", seconds > 0 ? repeat / seconds : 0.0);
    return 0;
}
