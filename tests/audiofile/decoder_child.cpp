// Decodes one file with AudioFileDecoder in a process of its own, for tests
// that do to the whole process what no test may do to itself: stop it and
// let it go on.
//
//   decoder_child [--stall MS] [--stop start|audio] [--first FILE] [--hold BYTES] FILE
//
// --stall sets the decoder's stall time. --stop start has the process stop
// itself (SIGSTOP) as soon as GStreamer's part of the decoding has begun,
// before any audio; --stop audio once the first audio has come; whoever
// started it lets it go on (SIGCONT). --first decodes another file before,
// so that GStreamer's start in a new process (its plug-ins loaded, slow
// under a sanitizer) lies behind. --hold holds FILE's reads for good once
// GStreamer's threads have read BYTES of it (ReadHold). Prints "decoding SECONDS" once the first
// audio of FILE has come, then at the end "decoded FRAMES" or "refused
// OUTCOME: REASON", and the seconds FILE's decoding took.
#include "AudioFileDecoder.h"
#include "ReadHold.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

void stopHere()
{
    std::fflush(stdout);
    kill(getpid(), SIGSTOP);
}

int usage()
{
    std::fprintf(stderr, "usage: decoder_child [--stall MS] [--stop start|audio] [--first FILE] [--hold BYTES] FILE\n");
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int stallMs = AudioFileDecoder::DefaultStallMs;
    QString stopAt;
    QString first;
    qint64 holdAfter = -1;
    while (args.size() > 1 && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == "--stall")
            stallMs = value.toInt();
        else if (option == "--stop" && (value == "start" || value == "audio"))
            stopAt = value;
        else if (option == "--first")
            first = value;
        else if (option == "--hold")
            holdAfter = value.toLongLong();
        else
            return usage();
    }
    if (args.size() != 1)
        return usage();
    if (holdAfter >= 0)
        ReadHold::hold(args.first(), holdAfter);

    std::unique_ptr<AudioFileDecoder> decoder;
    QElapsedTimer clock;
    const auto decode = [&] {
        decoder = std::make_unique<AudioFileDecoder>(args.first());
        decoder->setStallTimeout(stallMs);
        QObject::connect(decoder.get(), &AudioFileDecoder::progressed, &app, [&, told = false]() mutable {
            if (told)
                return;
            told = true;
            std::printf("decoding %.2f s\n", double(clock.elapsed()) / 1000);
            std::fflush(stdout);
            if (stopAt == "audio")
                stopHere();
        });
        QObject::connect(decoder.get(), &AudioFileDecoder::done, &app, [&] {
            if (decoder->succeeded())
                std::printf("decoded %u\n", decoder->frames());
            else
                std::printf("refused %d: %s\n", int(decoder->outcome()), qPrintable(decoder->errorText()));
            std::printf("%.2f s\n", double(clock.elapsed()) / 1000);
            std::fflush(stdout);
            app.quit();
        });
        clock.start();
        decoder->start();
        // The decoder begins from the event loop: this comes right after.
        if (stopAt == "start")
            QMetaObject::invokeMethod(&app, &stopHere, Qt::QueuedConnection);
    };
    AudioFileDecoder before(first);
    if (first.isEmpty()) {
        decode();
    } else {
        QObject::connect(&before, &AudioFileDecoder::done, &app, decode);
        before.start();
    }
    return app.exec();
}
