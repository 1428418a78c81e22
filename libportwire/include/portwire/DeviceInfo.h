#pragma once

#include <cstdint>
#include <string>

namespace Portwire {

// One enumerated HID device. Header-only, so the HID seam below the library
// shares it without linking the library.
struct DeviceInfo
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
    int interfaceNumber = 0;
};

} // namespace Portwire
