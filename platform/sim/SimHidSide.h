#pragma once

// The HID side on the simulated HID layer of the process.

#include "HidSide.h"

namespace simworld {

class SimHidSide final : public HidSide
{
public:
    uint16_t vendorId() const override;
    std::string plugPort(const InterfaceSetup& setup, Port port) override;
    void unplug(const std::vector<std::string>& paths) override;
    void setFirmwareVersion(const std::string& path, Port side, const QString& version) override;
};

} // namespace simworld
