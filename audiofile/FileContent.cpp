#include "FileContent.h"

#include "ByteOrder.h"

#include <QByteArray>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringDecoder>
#include <QStringList>

#include <cstdint>

namespace {

// The head that decides whether text is text.
constexpr qint64 kTextHeadBytes = 4096;
// A track list larger than this is not read: it tells nothing then.
constexpr qint64 kMaxTrackListBytes = 16 * 1024 * 1024;
// The boxes or elements walked to find the track list.
constexpr int kMaxSteps = 4096;

enum class Tracks { Unknown, WithAudio, WithoutAudio };

using byteorder::be32;
using byteorder::be64;

const uchar* bytes(const QByteArray& b)
{
    return reinterpret_cast<const uchar*>(b.constData());
}

// ---- MP4, QuickTime and 3GP: boxes ----

struct Box
{
    QByteArray type;
    uint64_t header = 0;
    uint64_t size = 0; // the whole box, header included
};

// The box at the start of `p`, of which `avail` bytes are at hand and
// `limit` left in its parent (or the file); a size of 0 runs to the limit.
bool readBox(const uchar* p, uint64_t avail, uint64_t limit, Box& box)
{
    if (avail < 8)
        return false;
    box.type = QByteArray(reinterpret_cast<const char*>(p + 4), 4);
    box.size = be32(p);
    box.header = 8;
    if (box.size == 1) {
        if (avail < 16)
            return false;
        box.size = be64(p + 8);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = limit;
    }
    return box.size >= box.header && box.size <= limit;
}

// The body of the first child of type `type` in a box's body.
bool findChild(const uchar* p, uint64_t n, const char* type, const uchar*& body, uint64_t& bodySize)
{
    Box box;
    for (int step = 0; step < kMaxSteps && readBox(p, n, n, box); ++step) {
        if (box.type == type) {
            body = p + box.header;
            bodySize = box.size - box.header;
            return true;
        }
        p += box.size;
        n -= box.size;
    }
    return false;
}

// 'moov': each 'trak' names what it carries in 'mdia'/'hdlr' (the handler
// type, or in QuickTime the component subtype at the same place): "soun" is
// audio.
Tracks moovTracks(const uchar* p, uint64_t n)
{
    int tracks = 0;
    Box box;
    for (int step = 0; step < kMaxSteps && readBox(p, n, n, box); ++step) {
        if (box.type == "trak") {
            const uchar* mdia = nullptr;
            uint64_t mdiaSize = 0;
            const uchar* hdlr = nullptr;
            uint64_t hdlrSize = 0;
            if (!findChild(p + box.header, box.size - box.header, "mdia", mdia, mdiaSize)
                || !findChild(mdia, mdiaSize, "hdlr", hdlr, hdlrSize) || hdlrSize < 12)
                return Tracks::Unknown;
            if (QByteArray(reinterpret_cast<const char*>(hdlr + 8), 4) == "soun")
                return Tracks::WithAudio;
            ++tracks;
        }
        p += box.size;
        n -= box.size;
    }
    return tracks > 0 ? Tracks::WithoutAudio : Tracks::Unknown;
}

bool looksLikeBoxes(const QByteArray& head)
{
    static const char* const kFirstBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
    if (head.size() < 8)
        return false;
    const QByteArray type = head.mid(4, 4);
    for (const char* first : kFirstBoxes) {
        if (type == first)
            return true;
    }
    return false;
}

// The top-level boxes lead to 'moov', wherever it lies; a file cut before
// its end (the head of a file written front to back) has none.
Tracks mp4Tracks(QFile& file)
{
    const qint64 size = file.size();
    qint64 at = 0;
    Box box;
    for (int step = 0; step < kMaxSteps && at + 8 <= size; ++step) {
        if (!file.seek(at))
            return Tracks::Unknown;
        const QByteArray header = file.read(16);
        // A box that runs past the end: the file was cut off inside it.
        if (!readBox(bytes(header), uint64_t(header.size()), uint64_t(size - at), box))
            return Tracks::Unknown;
        if (box.type == "moov") {
            const qint64 body = qint64(box.size - box.header);
            if (body > kMaxTrackListBytes || !file.seek(at + qint64(box.header)))
                return Tracks::Unknown;
            const QByteArray moov = file.read(body);
            if (moov.size() != body)
                return Tracks::Unknown;
            return moovTracks(bytes(moov), uint64_t(moov.size()));
        }
        at += qint64(box.size);
    }
    return Tracks::Unknown;
}

// ---- Matroska and WebM: EBML elements ----

struct Element
{
    uint32_t id = 0;
    uint64_t header = 0;
    uint64_t size = 0; // the body
    bool sizeKnown = true;
};

// An element's ID keeps its length marker, its size drops it; a size of all
// ones is not known.
bool readElement(const uchar* p, uint64_t n, Element& e)
{
    if (n < 2)
        return false;
    int idLength = 1;
    while (idLength <= 4 && !(p[0] & (0x80 >> (idLength - 1))))
        ++idLength;
    if (idLength > 4 || uint64_t(idLength) >= n)
        return false;
    e.id = 0;
    for (int i = 0; i < idLength; ++i)
        e.id = e.id << 8 | p[i];
    const uchar* s = p + idLength;
    int sizeLength = 1;
    while (sizeLength <= 8 && !(s[0] & (0x80 >> (sizeLength - 1))))
        ++sizeLength;
    if (sizeLength > 8 || uint64_t(idLength + sizeLength) > n)
        return false;
    uint64_t value = s[0] & (0xFF >> sizeLength);
    bool allOnes = value == uint64_t(0xFF >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        value = value << 8 | s[i];
        allOnes = allOnes && s[i] == 0xFF;
    }
    e.header = uint64_t(idLength + sizeLength);
    e.size = value;
    e.sizeKnown = !allOnes;
    return true;
}

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackType = 0x83;
constexpr uint64_t kAudioTrack = 2;

// 'Tracks': each 'TrackEntry' has a 'TrackType'; 2 is audio.
Tracks matroskaTrackList(const uchar* p, uint64_t n)
{
    int tracks = 0;
    Element entry;
    for (int step = 0; step < kMaxSteps && readElement(p, n, entry) && entry.sizeKnown
                       && entry.header + entry.size <= n;
         ++step) {
        if (entry.id == kTrackEntry) {
            const uchar* q = p + entry.header;
            uint64_t left = entry.size;
            Element field;
            bool typed = false;
            while (readElement(q, left, field) && field.sizeKnown && field.header + field.size <= left) {
                if (field.id == kTrackType && field.size >= 1 && field.size <= 8) {
                    uint64_t type = 0;
                    for (uint64_t i = 0; i < field.size; ++i)
                        type = type << 8 | q[field.header + i];
                    if (type == kAudioTrack)
                        return Tracks::WithAudio;
                    typed = true;
                }
                q += field.header + field.size;
                left -= field.header + field.size;
            }
            if (!typed)
                return Tracks::Unknown;
            ++tracks;
        }
        p += entry.header + entry.size;
        n -= entry.header + entry.size;
    }
    return tracks > 0 ? Tracks::WithoutAudio : Tracks::Unknown;
}

// The EBML header, then the segment, whose children lead to 'Tracks'. Muxers
// put it before the first cluster; found after one, or behind an element of
// unknown size, it is not looked for.
Tracks matroskaTracks(QFile& file)
{
    const qint64 size = file.size();
    const auto elementAt = [&file, size](qint64 at, Element& e) {
        if (at >= size || !file.seek(at))
            return false;
        const QByteArray header = file.read(12);
        return readElement(bytes(header), uint64_t(header.size()), e);
    };
    Element e;
    if (!elementAt(0, e) || e.id != kEbmlHeader || !e.sizeKnown)
        return Tracks::Unknown;
    qint64 at = qint64(e.header + e.size);
    if (!elementAt(at, e) || e.id != kSegment)
        return Tracks::Unknown;
    at += qint64(e.header);
    for (int step = 0; step < kMaxSteps && elementAt(at, e) && e.sizeKnown; ++step) {
        if (e.id == kCluster)
            return Tracks::Unknown;
        if (e.id == kTracks) {
            if (qint64(e.size) > kMaxTrackListBytes || at + qint64(e.header + e.size) > size
                || !file.seek(at + qint64(e.header)))
                return Tracks::Unknown;
            const QByteArray list = file.read(qint64(e.size));
            return matroskaTrackList(bytes(list), uint64_t(list.size()));
        }
        at += qint64(e.header + e.size);
    }
    return Tracks::Unknown;
}

Tracks tracksOf(QFile& file, const QByteArray& head)
{
    if (looksLikeBoxes(head))
        return mp4Tracks(file);
    if (head.size() >= 4 && be32(bytes(head)) == kEbmlHeader)
        return matroskaTracks(file);
    return Tracks::Unknown;
}

// ---- the content's type ----

QStringList kindsOf(const QMimeType& type)
{
    QStringList kinds = type.allAncestors();
    kinds.prepend(type.name());
    return kinds;
}

bool carriesAudio(const QStringList& kinds)
{
    // Containers of audio that the database names under application/.
    static const QStringList kContainers{
        QStringLiteral("application/x-matroska"), QStringLiteral("application/ogg"),
        QStringLiteral("application/vnd.ms-asf"), QStringLiteral("application/vnd.rn-realmedia"),
        QStringLiteral("application/mxf")};
    for (const QString& kind : kinds) {
        if (kind.startsWith(QLatin1String("audio/")) || kind.startsWith(QLatin1String("video/"))
            || kContainers.contains(kind))
            return true;
    }
    return false;
}

bool isUtf8Text(const QByteArray& head)
{
    if (head.contains('\0'))
        return false;
    // Stateful: a character cut at the head's end is no error.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder.decode(head);
    return !text.isEmpty() && !decoder.hasError();
}

bool plainlyNoAudio(const QStringList& kinds, const QByteArray& head)
{
    for (const QString& kind : kinds) {
        if (kind.startsWith(QLatin1String("image/")) || kind == QLatin1String("application/pdf"))
            return true;
    }
    for (const QString& kind : kinds) {
        if (kind.startsWith(QLatin1String("text/")))
            return isUtf8Text(head);
    }
    return false;
}

bool namedOtherKind(const QStringList& kinds)
{
    if (kinds.first() == QLatin1String("application/octet-stream"))
        return false;
    for (const QString& kind : kinds) {
        if (kind.startsWith(QLatin1String("text/")))
            return false;
    }
    return true;
}

} // namespace

FileContent::Kind FileContent::of(const QString& path)
{
    QFile file(path);
    // Unbuffered: each header of the walk is read alone, where a buffered
    // read after a seek would fill a whole buffer for each of them and so
    // read a file of many small boxes nearly whole.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Kind::Unreadable;
    const QByteArray head = file.read(kTextHeadBytes);
    // Its track list, where a container has one, says more than its type.
    switch (tracksOf(file, head)) {
    case Tracks::WithoutAudio:
        return Kind::NoAudioTrack;
    case Tracks::WithAudio:
        return Kind::CarriesAudio;
    case Tracks::Unknown:
        break;
    }
    if (!file.seek(0))
        return Kind::Unreadable;
    const QStringList kinds = kindsOf(QMimeDatabase().mimeTypeForData(&file));
    if (carriesAudio(kinds))
        return Kind::CarriesAudio;
    if (plainlyNoAudio(kinds, head))
        return Kind::NotAudio;
    // The database knows no kind for these bytes (or takes them for text,
    // which they are not), or knows them for one of no audio of its own (an
    // archive, a program, a font ...).
    return namedOtherKind(kinds) ? Kind::OtherKind : Kind::Unknown;
}

bool FileContent::listsAudioTrack(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray head = file.read(kTextHeadBytes);
    return tracksOf(file, head) == Tracks::WithAudio;
}

QString FileContent::typeName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QMimeDatabase().mimeTypeForData(&file).name();
}
