#pragma once

// The bytes of IFF files (AIFF, 8SVX) as the readers' tests write them by
// hand: big-endian numbers, chunks padded to even sizes, the FORM around
// them.

#include <QByteArray>

namespace iffbytes {

inline QByteArray be(quint64 value, int bytes)
{
    QByteArray b;
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char(value >> (8 * i)));
    return b;
}

inline QByteArray chunk(const char* id, const QByteArray& body)
{
    return QByteArray(id, 4) + be(quint64(body.size()), 4) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

inline QByteArray form(const char* kind, const QByteArray& chunks)
{
    return "FORM" + be(quint64(4 + chunks.size()), 4) + QByteArray(kind, 4) + chunks;
}

} // namespace iffbytes
