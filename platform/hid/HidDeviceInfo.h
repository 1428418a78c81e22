#pragma once

#include <cstdint>
#include <string>

namespace tbhid {

// One HID interface as enumeration lists it. The path identifies one plug of
// the device: a replugged device gets a new path.
struct HidDeviceInfo
{
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;
    uint16_t releaseNumber = 0;
    std::wstring manufacturer;
    std::wstring product;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    int interfaceNumber = -1;
};

} // namespace tbhid
