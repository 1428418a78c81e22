/*
 * Turns bytes of uncertain encoding into text, and finds where such bytes may be cut. One UTF-8
 * check steers it all: the readers and the cut walk the bytes sequence by sequence, and a result
 * of 0 marks a stray byte, which counts as one step. The path readers first look for a stray byte
 * and fall back to the escaping reader only when they find one.
 */
#include "ByteText.h"

#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at text[0], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t sequenceLength(const unsigned char* text, std::size_t left)
{
    // Reads text[0] before looking at left, so left must be at least 1; the loops below call it
    // only while bytes remain.
    const unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF; // the range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte alone rules out the bad ranges: 0xE0 0x80 would be overlong, and 0xED
        // 0xA0 would start a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // left is compared first, so a sequence cut off by the end of the buffer is refused without
    // reading past it.
    if (left < length || text[1] < low || text[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

void appendByteEscape(QString& text, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    text += QLatin1String("\\x");
    text += QLatin1Char(digits[byte >> 4]);
    text += QLatin1Char(digits[byte & 0x0F]);
}

// Up to the field's first NUL or its end, never beyond.
std::size_t fieldLength(const char* field, std::size_t size)
{
    const void* nul = std::memchr(field, '\0', size);
    return nul ? std::size_t(static_cast<const char*>(nul) - field) : size;
}

} // namespace

QString ByteText::read(const char* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    QString text;
    text.reserve(qsizetype(size));
    // Runs are cut only between whole sequences, so the conversion never gets half a character.
    std::size_t runStart = 0; // valid UTF-8 not appended yet
    const auto flushRun = [&](std::size_t end) {
        text += QString::fromUtf8(bytes + runStart, qsizetype(end - runStart));
    };
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = sequenceLength(data + i, size - i);
        if (n == 0) {
            flushRun(i);
            appendByteEscape(text, data[i]);
            runStart = ++i;
            continue;
        }
        // A backslash as the last byte has nothing after it to be confused with, so it stays
        // single. Two backslashes at the end therefore read as three: the first is doubled, the
        // second is not.
        if (data[i] == '\\' && i + 1 < size) {
            const unsigned char next = data[i + 1];
            if (next == 'x' || next == '\\' || sequenceLength(data + i + 1, size - i - 1) == 0) {
                flushRun(i);
                text += QLatin1String("\\\\");
                // Steps over the backslash only; the byte after it is judged afresh on the next
                // turn.
                runStart = ++i;
                continue;
            }
        }
        i += n;
    }
    flushRun(size);
    return text;
}

QString ByteText::read(const QByteArray& bytes)
{
    return read(bytes.constData(), std::size_t(bytes.size()));
}

QString ByteText::readField(const char* field, std::size_t size)
{
    return read(field, fieldLength(field, size));
}

QString ByteText::readPath(const char* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    // One stray byte sends the whole path through read() from its start, so backslashes before
    // that byte are doubled by its rules too.
    for (std::size_t i = 0; i < size;) {
        const std::size_t n = sequenceLength(data + i, size - i);
        if (n == 0)
            return read(bytes, size);
        i += n;
    }
    return QString::fromUtf8(bytes, qsizetype(size));
}

QString ByteText::readPath(const QByteArray& bytes)
{
    return readPath(bytes.constData(), std::size_t(bytes.size()));
}

QString ByteText::readPathField(const char* field, std::size_t size)
{
    return readPath(field, fieldLength(field, size));
}

std::size_t ByteText::boundedLength(const char* bytes, std::size_t size, std::size_t maxBytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t length = 0;
    while (length < size) {
        const std::size_t n = sequenceLength(data + length, size - length);
        const std::size_t step = n == 0 ? 1 : n;
        // Stops before a sequence that would not fit whole: for 0x61 0xC3 0xA9 and maxBytes 2 the
        // result is 1.
        if (length + step > maxBytes)
            break;
        length += step;
    }
    return length;
}
