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
    // Plugs the interface's HID devices (PC port, then OTG port); returns their paths.
    virtual std::vector<std::string> plug(const InterfaceSetup& setup) = 0;
    virtual void unplug(const std::vector<std::string>& paths) = 0;
};

} // namespace simworld
