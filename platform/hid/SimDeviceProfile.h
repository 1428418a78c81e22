#pragma once

#include <cstdint>
#include <string>

namespace tbhid {

// What a simulated HID device looks like when it is plugged in.
struct SimDeviceProfile
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t usagePage = 0xFF00;
    uint16_t usage = 0x0001;
    std::wstring manufacturer;
    std::wstring product;
    std::wstring serialNumber;
    uint16_t releaseNumber = 0x0100;
    int interfaceNumber = 0;
};

} // namespace tbhid
