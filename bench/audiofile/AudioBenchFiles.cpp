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
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(args.join(' ')));
        return false;
    }
    return true;
}

QString makeClip(const QString& folder, const QString& format, double seconds)
{
    const QString length = QString::number(seconds);
    const QString base = QDir(folder).filePath(QStringLiteral("clip_%1s").arg(length));
    const QString wav = base + ".wav";
    if (!QFileInfo::exists(wav)
        && !runTool("sox", {"-r", "44100", "-c", "2", "-n", "-b", "16", wav, "synth", length, "sine", "200-2000",
                            "whitenoise", "vol", "0.4"}))
        return {};
    const QString file = base + "." + format;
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
    return QFileInfo::exists(file) ? file : QString();
}

QString makeMusicVideo(const QString& folder, double seconds)
{
    const QString wav = makeClip(folder, "wav", seconds);
    const QString file = QDir(folder).filePath(QStringLiteral("music_video_%1s.mp4").arg(seconds));
    if (wav.isEmpty())
        return {};
    if (QFileInfo::exists(file))
        return file;
    return runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-i",
                              wav, "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "veryfast", "-b:v",
                              "6M", "-c:a", "aac", "-b:a", "192k", file})
               ? file
               : QString();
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
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false");
}

} // namespace audiobench
