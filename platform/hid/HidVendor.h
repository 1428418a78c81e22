#pragma once

#include "hid/HidExport.h"

#include <cstdint>

namespace tbhid {

// The maker's USB vendor id: the one setting everybody who looks for the
// interface reads (HID enumeration, hot-plug matching, the audio side's model
// rule, the firmware dialog). TONEBENCH_HID_VENDOR_ID (hex "0x..." or decimal)
// overrides the built-in value.
constexpr uint16_t kDefaultMakerVendorId = 0x3C5A;
TBHID_API uint16_t makerVendorId();

} // namespace tbhid
