#pragma once

#include <QString>

// Whether an audio file's container states the file's length, so that the
// length QtMultimedia tells for it is the file's own: FLAC with its sample
// count, Ogg, MP4, Matroska, ASF and AIFF, and MP3 whose first frame carries
// a Xing, Info or VBRI header with the count of its frames (each of these
// possibly after an ID3v2 tag). For any other file, MP3 without such a header
// and AAC in ADTS among them, GStreamer guesses the length from the bitrate
// of the first frames, and a quiet opening of a variable-bitrate file makes
// that guess several times too long. Any thread.
class ContainerLength
{
public:
    // Reads at most the file's ID3v2 tag header and 64 KiB after it.
    static bool isStated(const QString& path);
};
