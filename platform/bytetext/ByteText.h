#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Bytes that ought to be UTF-8 but may hold anything (a plug-in's name or
// path as a library hands it over) read as text that never loses a byte:
//
//  - valid UTF-8 reads as itself;
//  - a byte that is not part of a valid UTF-8 sequence reads as "\xNN" (two
//    upper-case hex digits);
//  - a backslash that could be taken for the start of such an escape, that is
//    one followed by "x", by another backslash or by such a byte, reads as
//    "\\"; every other backslash stays single.
//
// So two different byte texts never read the same ("Twin\xFF" typed out and
// "Twin" with the byte 0xFF stay two names), and every text that has no
// backslash before an "x", another backslash or a stray byte reads exactly as
// its UTF-8: names read before these rules read as they did.
//
// Reading it back: "\\" is a backslash, "\x" and two hex digits a byte, any
// other backslash itself.
//
// A file's path or name is read otherwise: it is handed on to open the file,
// so when it is valid UTF-8 it reads exactly as the file system spells it,
// backslashes and all (a folder "VST\x64" stays "VST\x64"). Only a path with
// a byte that is not valid UTF-8, which no text can spell, reads the lossless
// way above, as a whole.
//
// Any thread; no state.
class ByteText
{
public:
    ByteText() = delete;

    static QString read(const char* bytes, std::size_t size);
    static QString read(const QByteArray& bytes);
    // A fixed text field: up to its first NUL or its end, never beyond.
    static QString readField(const char* field, std::size_t size);

    // A file's path or name: its UTF-8 when valid, else as read() reads it.
    static QString readPath(const char* bytes, std::size_t size);
    static QString readPath(const QByteArray& bytes);
    // The same for a fixed field, bounded as readField is.
    static QString readPathField(const char* field, std::size_t size);

    // The length of the longest start of the text, at most maxBytes long,
    // that does not end inside a valid multi-byte sequence. A stray byte is a
    // character of its own, so a text of stray bytes is cut anywhere and never
    // loses more than it must.
    static std::size_t boundedLength(const char* bytes, std::size_t size, std::size_t maxBytes);
};
