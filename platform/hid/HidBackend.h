#pragma once

#include "hid/HidDevice.h"
#include "hid/HidDeviceInfo.h"
#include "hid/HidExport.h"
#include "hid/HidMonitor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tbhid {

// The operating system's HID layer, as the HID transport library needs it.
class TBHID_API HidBackend
{
public:
    virtual ~HidBackend() = default;

    // The present devices of a vendor id (and product id; 0 matches any).
    // nullopt when the devices cannot be listed at all.
    virtual std::optional<std::vector<HidDeviceInfo>> enumerate(uint16_t vendorId, uint16_t productId) = 0;

    // Opens a listed device of the maker's vendor id; null (with a reason in
    // error) otherwise.
    virtual std::unique_ptr<HidDevice> open(const std::string& path, std::string* error) = 0;

    virtual std::unique_ptr<HidMonitor> createMonitor(uint16_t vendorId) = 0;

    // The HID layer of this process.
    static HidBackend& system();
};

} // namespace tbhid
