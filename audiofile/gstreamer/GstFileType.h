#pragma once

#include <QByteArray>
#include <QString>

// What GStreamer's own type finder takes a file for, by its bytes alone, and
// the element GStreamer's decoding would put to that type first (the highest
// ranked decoder, demuxer or parser that takes it, as decodebin picks).
// Asked of every file that goes to GStreamer: the shared MIME database does
// not know every kind GStreamer reads (IRCAM, NIST, NUT ...), and the first
// element tells how the file is to be decoded (SndfileDecoding).
//
// Any thread. Reads the head of the file, at most HeadBytes.
class GstFileType
{
public:
    enum class Kind {
        None,      // no type found, or only a guess
        Audio,     // an audio/ type
        Video,     // a video/ type
        Container, // another type, that a demuxer takes apart
        Other,     // a type of no audio or video, and no container of them
    };

    static constexpr qint64 HeadBytes = 256 * 1024;

    static GstFileType of(const QString& path);
    // The kind of a type GStreamer names, by its name and the element that
    // takes it first.
    static Kind kindOf(const QByteArray& type, const QByteArray& firstElement);

    // The type's name ("audio/x-ircam"), empty when none was found.
    QByteArray type;
    // The name of the element that would take the type first ("sfdec"),
    // empty when none would.
    QByteArray firstElement;
    Kind kind = Kind::None;
    // Audio or video, or a container of them.
    bool carriesMedia() const { return kind == Kind::Audio || kind == Kind::Video || kind == Kind::Container; }
};
