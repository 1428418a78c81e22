/*
 * Makes the benchmarks' test media by running sox, gst-launch-1.0 and ffmpeg, and points the
 * process at a settings folder of its own. The makers build on one another: a WAV clip is the
 * source of the other clip formats and the sound of a music video, whose audio can then be copied
 * out alone. A file already in the folder is returned without running its tool, and an empty path
 * tells the caller that there is no file.
 */
#include "AudioBenchFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace audiobench {

bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // The wait has no time limit. It also returns false when the program cannot be started, and
    // the exit code means something only after a normal exit, hence the order of the tests.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(args.join(' ')));
        return false;
    }
    return true;
}

QString makeClip(const QString& folder, const QString& format, double seconds)
{
    // The same text names the file and sets sox's length: 60 gives "clip_60s", 2.5 gives
    // "clip_2.5s".
    const QString length = QString::number(seconds);
    const QString base = QDir(folder).filePath(QStringLiteral("clip_%1s").arg(length));
    const QString wav = base + ".wav";
    if (!QFileInfo::exists(wav)
        && !runTool("sox", {"-r", "44100", "-c", "2", "-n", "-b", "16", wav, "synth", length, "sine", "200-2000",
                            "whitenoise", "vol", "0.4"}))
        return {};
    const QString file = base + "." + format;
    // "wav" ends here, as its path is the source's own.
    if (QFileInfo::exists(file))
        return file;
    if (format == "flac" && !runTool("sox", {wav, file}))
        return {};
    // The kinds GStreamer reads through libsndfile's element, and 8SVX,
    // which the decoder reads itself (8-bit samples).
    if ((format == "sf" || format == "nist") && !runTool("sox", {wav, "-b", "16", file}))
        return {};
    if (format == "8svx" && !runTool("sox", {wav, "-b", "8", file}))
        return {};
    if (format == "mp3"
        && !runTool("gst-launch-1.0", {"-q", "filesrc", "location=" + wav, "!", "wavparse", "!", "audioconvert", "!",
                                       "lamemp3enc", "target=bitrate", "bitrate=192", "cbr=true", "!", "filesink",
                                       "location=" + file}))
        return {};
    // An unknown format ran no tool above, so its file does not exist and the result is empty.
    return QFileInfo::exists(file) ? file : QString();
}

QString makeMusicVideo(const QString& folder, double seconds, int lines, const QString& container)
{
    static const QStringList kContainers{"mp4", "mkv", "ts", "webm"};
    if (!kContainers.contains(container) || lines < 2)
        return {};
    const QString wav = makeClip(folder, "wav", seconds);
    // The first kind made keeps the name it had: a folder of files kept from
    // an earlier run is used again.
    const QString name = lines == 1080 ? QStringLiteral("music_video_%1s.%2").arg(seconds).arg(container)
                                       : QStringLiteral("music_video_%1s_%2p.%3").arg(seconds).arg(lines).arg(container);
    const QString file = QDir(folder).filePath(name);
    if (wav.isEmpty())
        return {};
    if (QFileInfo::exists(file))
        return file;
    // Rounded up to an even width: 480 lines give 853, then 854.
    const int width = (lines * 16 / 9 + 1) / 2 * 2;
    // In 64 bits, since 6000 * 1920 * 1080 overflows an int. 854x480 gets 1186k.
    const QString bitrate = QStringLiteral("%1k").arg(qint64(6000) * width * lines / (1920 * 1080));
    QStringList codings{"-c:v", "libx264", "-preset", "veryfast", "-b:v", bitrate, "-c:a", "aac", "-b:a", "192k"};
    if (container == "webm")
        codings = {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-b:v", bitrate,
                   "-c:a", "libopus", "-b:a", "192k"};
    QStringList args{"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(width).arg(lines), "-i", wav, "-t",
                     QString::number(seconds)};
    // ffmpeg's muxer names differ from the file endings for mkv and ts.
    args << codings << "-f" << (container == "mkv" ? QStringLiteral("matroska") : container == "ts" ? QStringLiteral("mpegts") : container) << file;
    return runTool("ffmpeg", args) ? file : QString();
}

QString audioAlone(const QString& video)
{
    const QFileInfo info(video);
    const QString file = info.dir().filePath(info.completeBaseName() + "_audio.m4a");
    if (QFileInfo::exists(file))
        return file;
    return runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", video, "-vn", "-c:a", "copy", file}) ? file : QString();
}

void useOwnHome(const QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    // Set as well as HOME because, where it is set, it takes precedence for settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
}

} // namespace audiobench
