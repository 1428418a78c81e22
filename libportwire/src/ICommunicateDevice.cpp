/*
 * Keeps the receive callback for implementing classes; clearing it leaves an empty function
 * behind.
 */
#include "ICommunicateDevice.h"

namespace Portwire {

ICommunicateDevice::~ICommunicateDevice() = default;

void ICommunicateDevice::SetReceiveCallback(ReceiveCallback callback)
{
    m_receiveCallback = std::move(callback);
}

void ICommunicateDevice::ClearReceiveCallback()
{
    m_receiveCallback = nullptr;
}

} // namespace Portwire
