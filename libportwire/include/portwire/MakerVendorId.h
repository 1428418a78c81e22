#pragma once

#include "portwire/PortwireExport.h"

#include <cstdint>

namespace Portwire {

// The maker's USB vendor id: one setting for the whole program (the HID list,
// the hot-plug monitor, the audio side's model rule, the firmware dialog's
// open). The environment variable TONEBENCH_HID_VENDOR_ID overrides it.
PORTWIRE_EXPORT uint16_t makerVendorId();

} // namespace Portwire
