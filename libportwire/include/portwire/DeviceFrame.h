#pragma once

#include "portwire/PortwireExport.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace Portwire {

// One register and its 16-bit value (signed readers cast the value to qint16).
struct RegisterWord
{
    quint16 address = 0;
    quint16 value = 0;
    bool operator==(const RegisterWord& o) const { return address == o.address && value == o.value; }
};

// The content of a request or reply frame, without report id and checksum.
struct FrameContent
{
    quint8 command = 0;
    quint16 length = 0;              // L: from the frame start through the checksum
    QList<RegisterWord> words;       // random access: pairs (a read request: addresses, values 0)
    quint16 start = 0;               // continuous access
    quint16 count = 0;
    QList<quint16> values;
};

// The device frame: builders for the 65-byte requests and readers for the
// 64-byte replies. The firmware dialog, the window integration, the settings
// panel and the simulated interface all use these.
class PORTWIRE_EXPORT DeviceFrame
{
public:
    enum Command : quint8 { RandomWrite = 3, RandomRead = 4, ContinuousWrite = 5, ContinuousRead = 6 };
    static constexpr quint8 ReportId = 0x51;
    static constexpr quint8 FrameStart = 0xC4;
    static constexpr quint8 Marker = 0x4B;
    static constexpr int RequestSize = 65;
    static constexpr int ReplySize = 64;
    static constexpr int MaxFrameLength = 64; // a frame fills at most one report after its id

    // Two's complement of the 16-bit sum of the given bytes.
    static quint16 checksum(const quint8* bytes, int count);

    // Requests: 65 bytes, zero-filled. Empty when the words do not fit in one report.
    static QByteArray randomRead(const QList<quint16>& addresses);
    static QByteArray randomWrite(const QList<RegisterWord>& pairs);
    static QByteArray continuousRead(quint16 start, quint16 count);
    static QByteArray continuousWrite(quint16 start, const QList<quint16>& values);

    // A request as the device sees it: led by the report id 0x51 or the marker,
    // or starting at the frame start. Length, layout and checksum are checked.
    static std::optional<FrameContent> parseRequest(const QByteArray& report);

    // A reply as the receive thread delivers it (frame start at byte 0). The
    // checksum is not checked (the device's replies are taken as they come);
    // lengths are checked against the bytes given.
    static std::optional<FrameContent> parseReply(const QByteArray& report);

    // A 64-byte reply carrying content (used by the simulated interface).
    static QByteArray reply(const FrameContent& content);
};

} // namespace Portwire
