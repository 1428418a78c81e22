#include "outside/panelkit.h"

#include "portwire/DeviceFrame.h"

namespace Panelkit {

ControlMessages& ControlMessages::getInstance()
{
    static ControlMessages instance;
    return instance;
}

QByteArray ControlMessages::sendRandomMessage(unsigned short address, short value)
{
    // The device takes the value as a 16-bit word: -1 goes out as FF FF.
    return Portwire::DeviceFrame::randomWrite({{address, static_cast<quint16>(value)}});
}

}  // namespace Panelkit
