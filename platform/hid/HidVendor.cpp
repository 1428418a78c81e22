/*
 * Settles the vendor id at the first call and keeps it, so later changes to the environment have
 * no effect.
 */
#include "hid/HidVendor.h"

#include <cstdlib>
#include <string>

namespace tbhid {

uint16_t makerVendorId()
{
    static const uint16_t vid = [] {
        const char* text = std::getenv("TONEBENCH_HID_VENDOR_ID");
        if (!text || !*text)
            return kDefaultMakerVendorId;
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 0);
        // Trailing characters, zero and values over 16 bits fall back to the default.
        if (!end || *end != '\0' || value == 0 || value > 0xFFFF)
            return kDefaultMakerVendorId;
        return static_cast<uint16_t>(value);
    }();
    return vid;
}

} // namespace tbhid
