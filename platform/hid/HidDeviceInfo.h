#pragma once

// One record serves the seam and the library's public device list: the seam
// already builds on the frame headers, so it takes this plain struct from
// there and libPortwire exports no name of the seam.
#include "portwire/DeviceInfo.h"

namespace tbhid {

// One HID interface as enumeration lists it. The path identifies one plug of
// the device: a replugged device gets a new path.
using HidDeviceInfo = Portwire::DeviceInfo;

} // namespace tbhid
