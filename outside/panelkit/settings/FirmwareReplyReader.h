#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Panelkit {

// Reads a firmware version out of a device reply: the answer to a
// continuous read of the three version registers of the PC port (from 11)
// or of the OTG port (from 16). Every other reply gives nothing.
class FirmwareReplyReader
{
public:
    enum class Port { Pc, Otg };
    struct Version
    {
        Port port;
        QString text;  // "major.minor.patch", each a signed 16-bit word
    };

    static std::optional<Version> read(const QByteArray& report);
};

}  // namespace Panelkit
