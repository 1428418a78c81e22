#pragma once

#include <QString>
#include <QStringList>

class QTemporaryDir;

// What both audio file benchmarks need around their loads: test files made
// by the tools people make theirs with, and a settings store of their own.
// Main thread only.
namespace audiobench {

// Runs a program to its end; false (and a line on stderr) unless it exits 0.
bool runTool(const QString& program, const QStringList& args);

// A clip of the given length in FOLDER, made once and used again: a tone
// sweeping through the speech band on the left, noise on the right, 44.1 kHz
// stereo, as "wav", "flac", "sf" (IRCAM), "nist" (NIST SPHERE), "8svx" (sox)
// or "mp3" (gst-launch-1.0, 192 kbit/s CBR).
// Empty when a tool fails or the format is unknown.
QString makeClip(const QString& folder, const QString& format, double seconds);

// A music video as people download them, made once in FOLDER and used
// again: `seconds` of H.264 video `lines` high, 16:9 (a moving test picture,
// 30 frames a second; 6 Mbit/s at 1080 lines, fewer in proportion to the
// picture below), and the clip's sound as AAC at 192 kbit/s, by ffmpeg, in
// `container`: "mp4", "mkv" (Matroska) or "ts" (MPEG-TS); "webm" holds the
// codings WebM allows instead, VP9 and Opus. Empty when ffmpeg fails or the
// container is unknown.
QString makeMusicVideo(const QString& folder, double seconds, int lines = 1080,
                       const QString& container = QStringLiteral("mp4"));

// The audio of a file with video, copied as it is into an M4A beside it
// (made once): the same audio without the video. Empty when ffmpeg fails.
QString audioAlone(const QString& video);

// The program's settings go to HOME, offscreen unless told otherwise, with
// no debug lines; called before the application object is made.
void useOwnHome(const QTemporaryDir& home);

} // namespace audiobench
