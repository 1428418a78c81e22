/*
 * Builds and reads the device's frames as whole HID reports. The request builders and reply() turn
 * their arguments into a list of 16-bit words and pass it to layFrame, which adds the head, the
 * length and the checksum. In the other direction, parseRequest rejects a frame on any mismatch,
 * while parseReply trims its counts to the bytes that arrived. Words travel low byte first in both
 * directions. No state is kept between calls.
 */
#include "portwire/DeviceFrame.h"

#include <QDebug>

#include <algorithm>

namespace Portwire {

namespace {

constexpr int kHeader = 5; // frame start, length (2), reserved, command

void putWord(QByteArray& bytes, int at, quint16 word)
{
    // Writes in place, so the array must already reach at + 1.
    bytes[at] = static_cast<char>(word & 0xFF);
    bytes[at + 1] = static_cast<char>(word >> 8);
}

quint16 wordAt(const quint8* bytes, int at)
{
    return static_cast<quint16>(bytes[at] | (bytes[at + 1] << 8));
}

// The start byte and the fields every frame opens with: length and command.
bool readHead(const quint8* frame, FrameContent& c)
{
    // Reads five bytes without a size check, so callers make sure of them first. The length is
    // only stored here; each parser applies its own limits to it.
    if (frame[0] != DeviceFrame::FrameStart)
        return false;
    c.length = wordAt(frame, 1);
    c.command = frame[4];
    return true;
}

// Lays a frame of the given payload words into a report of reportSize bytes
// whose frame begins at frameOffset; the checksum closes the frame.
QByteArray layFrame(quint8 command, const QList<quint16>& words, int frameOffset, int reportSize)
{
    // The head and checksum take 7 bytes, so 28 words (63 bytes) are the most that fit; 29 would
    // need 65. That allows 28 addresses, 14 pairs, or 26 values after a start and count.
    const int length = kHeader + 2 * static_cast<int>(words.size()) + 2;
    if (length > DeviceFrame::MaxFrameLength) {
        qWarning() << "[DeviceFrame] frame of" << length << "bytes does not fit in one report";
        return {};
    }
    QByteArray report(reportSize, '\0');
    // Offset 1 marks a request, whose byte 0 is the report id; a reply starts directly with the
    // frame.
    if (frameOffset == 1)
        report[0] = static_cast<char>(DeviceFrame::ReportId);
    const int f = frameOffset;
    report[f] = static_cast<char>(DeviceFrame::FrameStart);
    putWord(report, f + 1, static_cast<quint16>(length));
    report[f + 3] = 0;
    report[f + 4] = static_cast<char>(command);
    int at = f + kHeader;
    for (quint16 w : words) {
        putWord(report, at, w);
        at += 2;
    }
    const auto* bytes = reinterpret_cast<const quint8*>(report.constData());
    // The sum starts at the frame start, leaving out the report id, and covers everything before
    // the checksum. Reading address 0x0010 gives C4 09 00 00 04 10 00, which sums to 0xE1, so the
    // checksum is 0xFF1F, stored as 1F FF.
    putWord(report, at, DeviceFrame::checksum(bytes + f, length - 2));
    return report;
}

} // namespace

quint16 DeviceFrame::checksum(const quint8* bytes, int count)
{
    quint16 sum = 0;
    // Every byte given is counted, unlike CCRC::Crc16, so the pointer must already be past any
    // report id.
    for (int i = 0; i < count; ++i)
        sum = static_cast<quint16>(sum + bytes[i]);
    return static_cast<quint16>(0x10000u - sum);
}

QByteArray DeviceFrame::randomRead(const QList<quint16>& addresses)
{
    return layFrame(RandomRead, addresses, 1, RequestSize);
}

QByteArray DeviceFrame::randomWrite(const QList<RegisterWord>& pairs)
{
    QList<quint16> words;
    for (const RegisterWord& p : pairs)
        words << p.address << p.value;
    return layFrame(RandomWrite, words, 1, RequestSize);
}

QByteArray DeviceFrame::continuousRead(quint16 start, quint16 count)
{
    return layFrame(ContinuousRead, {start, count}, 1, RequestSize);
}

QByteArray DeviceFrame::continuousWrite(quint16 start, const QList<quint16>& values)
{
    // The cast cannot let a shortened count out: layFrame refuses any list long enough to overflow
    // it.
    QList<quint16> words{start, static_cast<quint16>(values.size())};
    words += values;
    return layFrame(ContinuousWrite, words, 1, RequestSize);
}

std::optional<FrameContent> DeviceFrame::parseRequest(const QByteArray& report)
{
    if (report.isEmpty())
        return std::nullopt;
    const auto* all = reinterpret_cast<const quint8*>(report.constData());
    int offset = 0;
    // Neither value equals the frame start 0xC4, so a bare frame is never mistaken for one with a
    // leading byte.
    if (all[0] == ReportId || all[0] == Marker)
        offset = 1;
    const int available = static_cast<int>(report.size()) - offset;
    if (available < 7)
        return std::nullopt;
    const quint8* frame = all + offset;
    FrameContent c;
    if (!readHead(frame, c))
        return std::nullopt;
    const int length = c.length;
    // Must come before the checksum test, which uses length to find both the summed bytes and the
    // stored checksum. Zero filling after the frame is allowed, as length may be below available.
    if (length < 7 || length > MaxFrameLength || length > available)
        return std::nullopt;
    if (checksum(frame, length - 2) != wordAt(frame, length - 2))
        return std::nullopt;

    const int payload = length - 7;
    const quint8* p = frame + kHeader;
    switch (c.command) {
    // A payload that does not divide into whole entries is refused. A payload of 0 passes in both
    // random cases and gives an empty word list.
    case RandomWrite:
        if (payload % 4)
            return std::nullopt;
        for (int i = 0; i < payload; i += 4)
            c.words.append({wordAt(p, i), wordAt(p, i + 2)});
        break;
    case RandomRead:
        if (payload % 2)
            return std::nullopt;
        for (int i = 0; i < payload; i += 2)
            c.words.append({wordAt(p, i), 0});
        break;
    case ContinuousWrite:
        if (payload < 4 || payload % 2)
            return std::nullopt;
        c.start = wordAt(p, 0);
        c.count = wordAt(p, 2);
        // The announced count must match the bytes exactly: 3 values mean a payload of 4 + 6 = 10
        // and a frame length of 17.
        if (payload - 4 != 2 * c.count)
            return std::nullopt;
        for (int i = 4; i < payload; i += 2)
            c.values.append(wordAt(p, i));
        break;
    case ContinuousRead:
        if (payload != 4)
            return std::nullopt;
        c.start = wordAt(p, 0);
        c.count = wordAt(p, 2);
        break;
    default:
        return std::nullopt;
    }
    return c;
}

std::optional<FrameContent> DeviceFrame::parseReply(const QByteArray& report)
{
    const int size = static_cast<int>(report.size());
    if (size < kHeader)
        return std::nullopt;
    const auto* frame = reinterpret_cast<const quint8*>(report.constData());
    FrameContent c;
    if (!readHead(frame, c))
        return std::nullopt;
    const int length = c.length;
    const quint8* p = frame + kHeader;
    switch (c.command) {
    case RandomRead:
    case RandomWrite: {
        // (L - 7) / 4 pairs, as many as one report can carry and the bytes hold.
        int pairs = length >= 7 ? (length - 7) / 4 : 0;
        // The length is the device's own claim, so it is capped twice: by the 14 pairs a full
        // frame can carry and by the bytes received. Length 15 in a 64-byte report gives 2 pairs.
        pairs = std::min(pairs, (MaxFrameLength - 7) / 4);
        pairs = std::min(pairs, (size - kHeader) / 4);
        for (int i = 0; i < pairs; ++i)
            c.words.append({wordAt(p, 4 * i), wordAt(p, 4 * i + 2)});
        break;
    }
    case ContinuousRead:
    case ContinuousWrite: {
        if (size < kHeader + 4)
            return std::nullopt;
        c.start = wordAt(p, 0);
        c.count = wordAt(p, 2);
        int n = length >= 11 ? (length - 11) / 2 : 0;
        // The smallest of three limits wins: length 17 allows 3 values, but a count of 2 reduces
        // that to 2. c.count keeps the number the device sent, so readers should loop over
        // values.size().
        n = std::min(n, static_cast<int>(c.count));
        n = std::min(n, (size - kHeader - 4) / 2);
        for (int i = 0; i < n; ++i)
            c.values.append(wordAt(p, 4 + 2 * i));
        break;
    }
    default:
        // The result still holds command and length, so a filled optional does not mean that any
        // words or values were read.
        break; // other commands carry nothing this system reads
    }
    return c;
}

QByteArray DeviceFrame::reply(const FrameContent& content)
{
    QList<quint16> words;
    switch (content.command) {
    case RandomRead:
    case RandomWrite:
        for (const RegisterWord& w : content.words)
            words << w.address << w.value;
        break;
    case ContinuousRead:
        // The count is taken from the values themselves; content.count and content.length are not
        // used for a read.
        words << content.start << static_cast<quint16>(content.values.size());
        words += content.values;
        break;
    case ContinuousWrite:
        // A write is answered with its start and count alone, an 11-byte frame from which
        // parseReply returns no values.
        words << content.start << content.count;
        break;
    default:
        return {};
    }
    return layFrame(content.command, words, 0, ReplySize);
}

} // namespace Portwire
