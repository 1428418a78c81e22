/*
 * Recognises a firmware version reply by its command, its start register and its number of values,
 * and formats the first three values as text.
 */
#include "settings/FirmwareReplyReader.h"

#include "portwire/DeviceFrame.h"

namespace Panelkit {

namespace {

constexpr quint16 kPcVersionRegister = 11;
constexpr quint16 kOtgVersionRegister = 16;

}  // namespace

std::optional<FirmwareReplyReader::Version> FirmwareReplyReader::read(const QByteArray& report)
{
    using Portwire::DeviceFrame;
    const auto reply = DeviceFrame::parseReply(report);
    // The empty result is tested first, since the other two tests read through it. Values after
    // the third are ignored.
    if (!reply || reply->command != DeviceFrame::ContinuousRead || reply->values.size() < 3)
        return std::nullopt;
    Port port;
    if (reply->start == kPcVersionRegister)
        port = Port::Pc;
    else if (reply->start == kOtgVersionRegister)
        port = Port::Otg;
    else
        return std::nullopt;
    // Values 1, 2, 3 give "1.2.3"; the signed cast makes a word of 0xFFFF read as -1.
    const QString text = QStringLiteral("%1.%2.%3")
                             .arg(static_cast<qint16>(reply->values[0]))
                             .arg(static_cast<qint16>(reply->values[1]))
                             .arg(static_cast<qint16>(reply->values[2]));
    return Version{port, text};
}

}  // namespace Panelkit
