#pragma once

#include <QString>

// What a file's own bytes say it is, whatever its name: asked before a file
// goes to QtMultimedia, and again when QtMultimedia refuses it, so that the
// person learns why.
//
// By the content's type (the shared MIME database, by data only):
// - a kind that carries audio: audio/ and video/ types and the containers
//   the database names otherwise (Matroska, Ogg, ASF, RealMedia, MXF);
// - plainly no audio: a picture, a PDF, text. Text counts only when the
//   file's head is also UTF-8 without a NUL, as the database takes any head
//   without control bytes for text;
// - a kind the database names that is none of these (an archive, a
//   program, a font ...);
// - bytes the database names no kind for. A decoder may still know them:
//   some audio kinds (Core Audio, Wave64) are not in the database.
// For an MP4 (QuickTime, 3GP) or Matroska (WebM) file whose track list is
// there, the tracks: one with none of audio holds no audio, however whole.
// A container cut off before its track list tells nothing of its tracks.
//
// Any thread. Reads the head of the file, the header of each box or element
// it walks past, and a track list of at most 16 MiB: never much more of a
// large file, however many boxes lie before its list.
class FileContent
{
public:
    enum class Kind {
        Unknown,      // a kind the database does not know: only a decoder can tell
        NotAudio,     // a picture, a PDF, text
        OtherKind,    // a kind the database knows, and not one of audio
        CarriesAudio, // a kind that carries audio, and no track list says otherwise
        NoAudioTrack, // a container whose track list has no audio track
        Unreadable,   // cannot be opened
    };

    static Kind of(const QString& path);
    // Whether the file's track list (MP4, Matroska) is there and names a
    // track of audio: a file that then decodes to nothing is cut short.
    static bool listsAudioTrack(const QString& path);
    // The content type's name, for the log.
    static QString typeName(const QString& path);
};
