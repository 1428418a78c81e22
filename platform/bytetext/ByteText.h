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
// its UTF-8: names and paths read before these rules read as they did.
//
// Reading it back: "\\" is a backslash, "\x" and two hex digits a byte, any
// other backslash itself.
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

    // The length of the longest start of the text, at most maxBytes long,
    // that does not end inside a valid multi-byte sequence. A stray byte is a
    // character of its own, so a text of stray bytes is cut anywhere and never
    // loses more than it must.
    static std::size_t boundedLength(const char* bytes, std::size_t size, std::size_t maxBytes);
};
