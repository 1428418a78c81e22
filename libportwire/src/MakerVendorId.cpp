/*
 * Forwards the maker's vendor id from the HID layer unchanged.
 */
#include "portwire/MakerVendorId.h"

#include "hid/HidVendor.h"

namespace Portwire {

uint16_t makerVendorId()
{
    return tbhid::makerVendorId();
}

} // namespace Portwire
