#include "hid/HidBackend.h"

#include "hid/SimHid.h"

namespace tbhid {

HidBackend& HidBackend::system()
{
    // On Linux the interface is the simulated one; a hidraw backend would be
    // chosen here.
    return SimHid::instance();
}

} // namespace tbhid
