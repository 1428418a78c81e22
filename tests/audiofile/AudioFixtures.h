#pragma once

// Audio files made for a test by the tools of scripts/debian-packages.txt:
// sox for WAV, AIFF-C, Wave64, IRCAM, 8SVX, FLAC and Ogg Vorbis,
// gst-launch-1.0 (GStreamer's own encoders) for MP3, Opus, AAC and WMA, and
// for containers of video and subtitles; ffmpeg for what GStreamer does not
// write (NUT, video alone in the containers people have it in); pictures by
// ImageMagick; and WAV files of rarer layouts, Core Audio files and hostile
// files written here.
// Every file holds a 440 Hz sine: amplitude 0.5 on the left (and in mono),
// 0.25 on the right.

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

namespace audiofixtures {

inline bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed: %s%s", qPrintable(program), qPrintable(args.join(' ')),
                 p.readAllStandardError().constData(), qPrintable(p.errorString()));
        return false;
    }
    return true;
}

// sox's arguments for the sine; `length` is seconds or "<n>s" for frames.
inline QStringList sine(int channels, const QString& length)
{
    QStringList a{"synth", length, "sine", "440"};
    if (channels == 1)
        a << "vol" << "0.5";
    else
        a << "remix" << "1v0.5" << "2v0.25";
    return a;
}

// A WAV file by sox, or another kind sox writes by the path's extension
// (aifc, w64): `coding` is sox's sample coding ("-b 16", "-b 24",
// "-e floating-point -b 32", "-b 8" ...). Its own AIFF-C writer codes no
// G.711: "-e u-law -b 8 -t sndfile" has libsndfile write the AIFF-C, to an
// .aiff path.
inline QString soxWav(const QString& path, int rate, int channels, const QString& coding, const QString& length)
{
    QStringList args{"-r", QString::number(rate), "-c", QString::number(channels), "-n"};
    args << coding.split(' ', Qt::SkipEmptyParts) << path << sine(channels, length);
    return run("sox", args) ? path : QString();
}

// Any file sox writes by its extension (wav, flac, ogg).
inline QString soxFile(const QString& path, int rate, int channels, double seconds)
{
    QStringList args{"-r", QString::number(rate), "-c", QString::number(channels), "-n", path};
    args << sine(channels, QString::number(seconds));
    return run("sox", args) ? path : QString();
}

// A compressed file encoded by GStreamer from a WAV file, which goes: the
// kind by the extension, "mp3", "opus", "m4a" (AAC in MP4), "aac" (AAC in
// ADTS), "ts" (AAC in MPEG-TS, as recorders and broadcast captures write
// it) or "wma" (WMA 2 in ASF). An MP3 carries no count of its frames unless
// `frameCount` (a Xing header, as most encoders write one).
inline QString gstEncode(const QString& source, const QString& path, bool frameCount = false)
{
    QStringList encode;
    const QString ext = path.section('.', -1);
    if (ext == "mp3" && frameCount)
        encode = {"lamemp3enc", "!", "xingmux"};
    else if (ext == "mp3")
        encode = {"lamemp3enc"};
    else if (ext == "opus")
        encode = {"opusenc", "!", "oggmux"};
    else if (ext == "m4a")
        encode = {"avenc_aac", "!", "mp4mux"};
    else if (ext == "aac")
        encode = {"avenc_aac", "!", "aacparse", "!", "audio/mpeg,stream-format=adts"};
    else if (ext == "ts")
        encode = {"avenc_aac", "!", "aacparse", "!", "mpegtsmux"};
    else if (ext == "wma")
        encode = {"avenc_wmav2", "!", "asfmux"};
    QStringList args{"-q", "filesrc", "location=" + source, "!", "wavparse", "!", "audioconvert", "!",
                     "audioresample", "!"};
    args << encode << "!" << "filesink" << "location=" + path;
    const bool ok = run("gst-launch-1.0", args);
    QFile::remove(source);
    return ok ? path : QString();
}

// The same from a 16-bit WAV of the sine.
inline QString gstFile(const QString& path, int rate, int channels, double seconds, bool frameCount = false)
{
    const QString source = path + ".source.wav";
    if (soxWav(source, rate, channels, "-b 16", QString::number(seconds)).isEmpty())
        return {};
    return gstEncode(source, path, frameCount);
}

// An ID3v2.4 tag of `bytes` bytes in all (padding after a title), as taggers
// put before an MP3's first frame.
inline QByteArray id3Tag(int bytes)
{
    QByteArray tag("ID3\x04\x00\x00", 6);
    const int size = bytes - 10;
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(char((size >> shift) & 0x7F));
    tag.append("TIT2", 4);
    tag.append(QByteArray("\x00\x00\x00\x05\x00\x00\x03tone", 11));
    tag.append(QByteArray(bytes - tag.size(), '\0'));
    return tag;
}

// A 16-bit stereo WAV header that declares `dataBytes` bytes at `rate`; or
// another layout, `format` 3 for float samples. A frame too large for the
// block alignment's 16 bits leaves it (and the byte rate) cut short, as
// readers take the frame from the channels and the bits.
inline QByteArray wavHeader(quint32 rate, quint32 dataBytes, quint16 channels = 2, quint16 bits = 16,
                            quint16 format = 1)
{
    QByteArray h;
    QDataStream out(&h, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : 36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    const quint16 align = quint16(channels * bits / 8);
    out << quint32(16) << format << channels << rate << quint32(rate * align) << align << bits;
    out.writeRawData("data", 4);
    out << dataBytes;
    return h;
}

// `frames` frames of 16-bit stereo samples of the sine at `rate`.
inline QByteArray sineBytes(qint64 frames, quint32 rate)
{
    QByteArray data;
    data.reserve(int(frames * 4));
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (qint64 i = 0; i < frames; ++i) {
        const double s = std::sin(2 * M_PI * 440.0 * double(i) / rate);
        out << qint16(std::lround(s * 0.5 * 32767)) << qint16(std::lround(s * 0.25 * 32767));
    }
    return data;
}

inline QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// The sine's sample of `channel` (0 left, 1 right) at frame i.
inline double sineAt(qint64 i, quint32 rate, int channel)
{
    return std::sin(2 * M_PI * 440.0 * double(i) / rate) * (channel == 0 ? 0.5 : 0.25);
}

// A PCM WAV file of the sine, written here: `validBits` bits in each
// sample's container of `containerBytes` (the highest bits, as the block
// alignment states the container: 20 bits in 3 bytes, 12 in 2), with the
// data chunk before the format chunk when `dataFirst`.
inline QString pcmWav(const QString& path, quint32 rate, quint16 channels, quint16 validBits, int containerBytes,
                      qint64 frames, bool dataFirst = false)
{
    QByteArray data;
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const qint64 value = std::lround(sineAt(i, rate, c) * double(1ll << (validBits - 1)));
            const quint64 placed = quint64(value) << (8 * containerBytes - validBits);
            for (int b = 0; b < containerBytes; ++b)
                data.append(char(placed >> (8 * b)));
        }
    }
    if (data.size() % 2)
        data.append('\0');
    QByteArray fmt;
    QDataStream f(&fmt, QIODevice::WriteOnly);
    f.setByteOrder(QDataStream::LittleEndian);
    const quint16 align = quint16(channels * containerBytes);
    f << quint16(1) << channels << rate << quint32(rate * align) << align << validBits;
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray c(id, 4);
        QDataStream out(&c, QIODevice::Append);
        out.setByteOrder(QDataStream::LittleEndian);
        out << quint32(body.size());
        return c + body;
    };
    const QByteArray chunks = dataFirst ? chunk("data", data) + chunk("fmt ", fmt) : chunk("fmt ", fmt) + chunk("data", data);
    QByteArray file("RIFF");
    QDataStream out(&file, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(4 + chunks.size());
    return writeBytes(path, file + "WAVE" + chunks);
}

// A Core Audio (CAF) file of 16-bit big-endian PCM of the sine, a kind the
// type database does not know.
inline QString cafFile(const QString& path, quint32 rate, quint16 channels, qint64 frames)
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out.writeRawData("caff", 4);
    out << quint16(1) << quint16(0);
    out.writeRawData("desc", 4);
    out << qint64(32) << double(rate);
    out.writeRawData("lpcm", 4);
    out << quint32(0) << quint32(2 * channels) << quint32(1) << quint32(channels) << quint32(16);
    out.writeRawData("data", 4);
    out << qint64(4 + 2 * channels * frames) << quint32(0);
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            out << qint16(std::lround(sineAt(i, rate, c) * 32767));
    }
    return writeBytes(path, file);
}

// A small picture by ImageMagick, of the kind `kind` names (gif, png),
// whatever the path's extension.
inline QString imageFile(const QString& path, const QString& kind)
{
    return run("convert", {"-size", "16x16", "xc:red", kind + ':' + path}) ? path : QString();
}



// `text` compressed by gzip: an archive, a kind GStreamer recognises and
// has no plug-in for.
inline QString gzipFile(const QString& path, const QByteArray& text)
{
    const QString plain = writeBytes(path + ".txt", text);
    const bool ok = !plain.isEmpty() && run("gzip", {"-n", plain}) && QFile::rename(plain + ".gz", path);
    return ok ? path : QString();
}

// A copy of a file of the system, such as a program.
inline QString copyOf(const QString& path, const QString& source)
{
    return QFile::copy(source, path) ? path : QString();
}

// A PDF of one empty page list, as small as one gets.
inline const QByteArray kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                               "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// The first `bytes` bytes of `source`: the head of a file cut off, as a
// download that stopped leaves it. An MP4 written front to back has its
// track list at the end.
inline QString head(const QString& path, const QString& source, qint64 bytes)
{
    QFile f(source);
    if (source.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return writeBytes(path, f.read(bytes));
}

// The head of an MP4 file whose track list comes first, cut `bytes` bytes
// into its media data (the 'mdat' box).
inline QString headInMediaData(const QString& path, const QString& source, qint64 bytes)
{
    QFile f(source);
    if (source.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray whole = f.readAll();
    const qsizetype media = whole.indexOf("mdat");
    return media < 4 ? QString() : writeBytes(path, whole.left(media + 4 + bytes));
}

// A copy of the source with every `from` in its bytes replaced by `to` (of
// the same length): a codec's name that no demuxer knows, say.
inline QString replaced(const QString& path, const QString& source, const QByteArray& from, const QByteArray& to)
{
    QFile f(source);
    if (source.isEmpty() || from.size() != to.size() || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return bytes.contains(from) ? writeBytes(path, QByteArray(bytes).replace(from, to)) : QString();
}

// H.264 video and Vorbis audio in Matroska, whose audio track names a codec
// no decoder takes ("A_VORBIZ").
inline QString unknownAudioCodecMkv(const QString& path)
{
    const QString source = path + ".source.mkv";
    const bool made = run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v",
                                     "libx264", "-c:a", "libvorbis", source});
    const QString file = made ? replaced(path, source, "A_VORBIS", "A_VORBIZ") : QString();
    QFile::remove(source);
    return file;
}

// A copy of the source with `count` bytes inverted from `offset` on.
inline QString flipped(const QString& path, const QString& source, qint64 offset, int count)
{
    QFile f(source);
    if (source.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (offset + count > bytes.size())
        return {};
    for (qint64 i = offset; i < offset + count; ++i)
        bytes[i] = char(~bytes[i]);
    return writeBytes(path, bytes);
}

// Two seconds of MPEG-4 video in an MP4 with no other track.
inline QString videoMp4(const QString& path)
{
    return run("gst-launch-1.0", {"-q", "videotestsrc", "num-buffers=50", "!",
                                  "video/x-raw,width=160,height=120,framerate=25/1", "!", "avenc_mpeg4", "!",
                                  "mp4mux", "!", "filesink", "location=" + path})
               ? path
               : QString();
}

// Two seconds of MPEG-4 video and of the sine in one file, muxed by
// GStreamer's `muxer` ("matroskamux", "avimux"), video first.
inline QString videoAndAudio(const QString& path, const QString& muxer)
{
    const QString audio = muxer == "avimux" ? "lamemp3enc" : "vorbisenc";
    return run("gst-launch-1.0",
               {"-q", "-e", muxer, "name=m", "!", "filesink", "location=" + path, "videotestsrc", "num-buffers=50",
                "!", "video/x-raw,width=160,height=120,framerate=25/1", "!", "avenc_mpeg4", "!", "queue", "!", "m.",
                "audiotestsrc", "freq=440", "volume=0.5", "num-buffers=94", "!", "audio/x-raw,rate=48000", "!",
                "audioconvert", "!", audio, "!", "queue", "!", "m."})
               ? path
               : QString();
}

// Two seconds of video and nothing else, encoded by ffmpeg's `codec`
// ("mjpeg", "mpeg2video", "theora", "wmv2", "flv1" ...) in its container
// `format` ("avi", "mpegts", "vob", "ogg", "asf", "flv" ...).
inline QString videoOnly(const QString& path, const QString& codec, const QString& format)
{
    return run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2",
                          "-c:v", codec, "-f", format, path})
               ? path
               : QString();
}

// `seconds` of H.264 video (320x240, 25 frames a second) and AAC audio of a
// 440 Hz sine (ffmpeg's, at 44.1 kHz) by ffmpeg, in its container `format`
// ("mp4", "mpegts"); an MP4's track list comes first with `trackListFirst`,
// as a file made for the web has it (after its media data otherwise).
inline QString h264AndAac(const QString& path, const QString& format, int seconds = 2, bool trackListFirst = false)
{
    QStringList args{"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                     "-i", "sine=frequency=440:sample_rate=44100", "-t", QString::number(seconds), "-c:v", "libx264",
                     "-c:a", "aac"};
    if (trackListFirst)
        args << "-movflags" << "+faststart";
    args << "-f" << format << path;
    return run("ffmpeg", args) ? path : QString();
}

// H.264 and AAC in the container `format` whose audio starts `delay`
// seconds after the video: its video's first packets come first, more than
// a second of them, and its demuxer may add the audio stream only then.
inline QString videoThenAudio(const QString& path, const QString& format, int delay)
{
    return run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                          "-itsoffset", QString::number(delay), "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-t", QString::number(delay + 2), "-c:v", "libx264",
                          "-c:a", "aac", "-f", format, path})
               ? path
               : QString();
}

// `source` with a second, louder AAC track after its own (a 880 Hz sine at
// half scale), in the container `format`: the first track is the one played.
inline QString withSecondAudio(const QString& path, const QString& source, const QString& format)
{
    return !source.isEmpty()
                   && run("ffmpeg", {"-loglevel", "error", "-y", "-i", source, "-f", "lavfi", "-i",
                                     "aevalsrc=0.5*sin(2*PI*880*t):s=44100:d=2", "-map", "0", "-map", "1:a", "-c:v",
                                     "copy", "-c:a:0", "copy", "-c:a:1", "aac", "-f", format, path})
               ? path
               : QString();
}

// The audio of a file with video, copied as it is, without the video, into
// the container `format` ("ipod" for an M4A, with its track list first;
// "mpegts").
inline QString audioAlone(const QString& path, const QString& source, const QString& format)
{
    return !source.isEmpty()
                   && run("ffmpeg", {"-loglevel", "error", "-y", "-i", source, "-vn", "-c:a", "copy", "-movflags",
                                     "+faststart", "-f", format, path})
               ? path
               : QString();
}

// The sine as 16-bit PCM in a NUT file, by ffmpeg.
inline QString nutFile(const QString& path, int rate, int channels, double seconds)
{
    const QString source = soxWav(path + ".source.wav", rate, channels, "-b 16", QString::number(seconds));
    return !source.isEmpty()
                   && run("ffmpeg", {"-loglevel", "error", "-y", "-i", source, "-c:a", "pcm_s16le", "-f", "nut", path})
               ? path
               : QString();
}

// The video of one MP4 and the audio of another in one MP4.
inline QString muxMp4(const QString& path, const QString& video, const QString& audio)
{
    if (video.isEmpty() || audio.isEmpty())
        return {};
    return run("gst-launch-1.0", {"-q", "-e", "mp4mux", "name=m", "!", "filesink", "location=" + path, "filesrc",
                                  "location=" + video, "!", "qtdemux", "!", "queue", "!", "m.video_0", "filesrc",
                                  "location=" + audio, "!", "qtdemux", "!", "queue", "!", "m.audio_0"})
               ? path
               : QString();
}

// A Matroska file with two subtitles and nothing else.
inline QString subtitleMkv(const QString& path)
{
    const QString srt = writeBytes(path + ".srt", "1\n00:00:00,000 --> 00:00:02,000\nHello\n\n"
                                                  "2\n00:00:03,000 --> 00:00:05,000\nWorld\n");
    const bool ok = !srt.isEmpty()
                    && run("gst-launch-1.0", {"-q", "filesrc", "location=" + srt, "!", "subparse", "!", "matroskamux",
                                              "!", "filesink", "location=" + path});
    QFile::remove(srt);
    return ok ? path : QString();
}

// A file of `size` bytes that starts with `head` and holds nothing but
// zeros after it, without taking the space (a sparse file where the file
// system has them).
inline QString sparseFile(const QString& path, const QByteArray& head, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size() || !f.resize(size))
        return {};
    return path;
}

// The same pseudo-random bytes on every run.
inline QString randomFile(const QString& path, int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return writeBytes(path, bytes);
}

// The root mean square of one side of interleaved stereo frames, over the
// middle half (away from a lossy coder's first and last frames).
inline double middleRms(const std::vector<float>& lr, int side)
{
    const size_t frames = lr.size() / 2;
    const size_t from = frames / 4;
    const size_t to = frames - frames / 4;
    if (to <= from)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(lr[2 * i + side]) * lr[2 * i + side];
    return std::sqrt(sum / double(to - from));
}

} // namespace audiofixtures
