#include "ContainerLength.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace {

constexpr qint64 kHeadBytes = 64 * 1024;

struct Head
{
    const uint8_t* p;
    size_t n;

    bool has(size_t at, const char* tag, size_t length) const
    {
        return at + length <= n && std::memcmp(p + at, tag, length) == 0;
    }
};

// FLAC: the stream information block comes first; a sample count of 0 means
// an unknown length.
bool flacStatesLength(const Head& h)
{
    const size_t info = 8;
    if (!h.has(0, "fLaC", 4) || info + 18 > h.n || (h.p[4] & 0x7F) != 0)
        return false;
    const uint8_t* s = h.p + info;
    const uint64_t samples = uint64_t(s[13] & 0x0F) << 32 | uint64_t(s[14]) << 24 | uint64_t(s[15]) << 16
                             | uint64_t(s[16]) << 8 | uint64_t(s[17]);
    return samples > 0;
}

// MPEG-1, 2 or 2.5 Layer III: the first frame's Xing or Info header (after
// the side information) with its frame count, or a VBRI header.
bool mp3StatesLength(const Head& h)
{
    if (h.n < 4 || h.p[0] != 0xFF || (h.p[1] & 0xE0) != 0xE0 || ((h.p[1] >> 1) & 3) != 1)
        return false;
    const bool mpeg1 = ((h.p[1] >> 3) & 3) == 3;
    const bool mono = (h.p[3] >> 6) == 3;
    const size_t crc = (h.p[1] & 1) ? 0 : 2;
    const size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const size_t xing = 4 + crc + sideInfo;
    if (h.has(xing, "Xing", 4) || h.has(xing, "Info", 4))
        return xing + 8 <= h.n && (h.p[xing + 7] & 1) != 0;
    return h.has(4 + 32, "VBRI", 4);
}

bool statesLength(const Head& h)
{
    static const uint8_t kMatroska[] = {0x1A, 0x45, 0xDF, 0xA3};
    static const uint8_t kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return h.has(0, "OggS", 4) || h.has(4, "ftyp", 4) || h.has(0, reinterpret_cast<const char*>(kMatroska), 4)
           || h.has(0, reinterpret_cast<const char*>(kAsf), 16)
           || (h.has(0, "FORM", 4) && (h.has(8, "AIFF", 4) || h.has(8, "AIFC", 4))) || flacStatesLength(h)
           || mp3StatesLength(h);
}

} // namespace

bool ContainerLength::isStated(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An ID3v2 tag (which may hold pictures of megabytes) goes before the
    // stream: its size is in seven-bit bytes, a footer adds ten.
    const QByteArray tag = file.read(10);
    qint64 start = 0;
    if (tag.size() == 10 && tag.startsWith("ID3")) {
        const auto* t = reinterpret_cast<const uint8_t*>(tag.constData());
        start = 10 + (qint64(t[6] & 0x7F) << 21 | qint64(t[7] & 0x7F) << 14 | qint64(t[8] & 0x7F) << 7 | qint64(t[9] & 0x7F));
        if (t[5] & 0x10)
            start += 10;
    }
    if (!file.seek(start))
        return false;
    const QByteArray head = file.read(kHeadBytes);
    return statesLength(Head{reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size())});
}
