#pragma once

// The HID side of a simulated interface: its HID devices come before its
// audio device and go with it.

#include "Scenario.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simworld {

class HidSide
{
public:
    virtual ~HidSide();
    // The maker's USB vendor id, the one setting everybody reads.
    virtual uint16_t vendorId() const = 0;
    enum class Port { Pc, Otg };
    // Plugs one HID device of the interface (the PC port with its
    // firmware-update id when setup.updateMode); returns its path, or ""
    // when the model has no such port.
    virtual std::string plugPort(const InterfaceSetup& setup, Port port) = 0;
    virtual void unplug(const std::vector<std::string>& paths) = 0;
    // The interface behind path now runs firmware version ("1.2.3") on the
    // given side; its HID devices answer the new version from now on.
    virtual void setFirmwareVersion(const std::string& path, Port side, const QString& version);
};

} // namespace simworld
