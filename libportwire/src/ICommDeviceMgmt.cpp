/*
 * Defines the interface's destructor and a change notification that does nothing.
 */
#include "ICommDeviceMgmt.h"

namespace Portwire {

ICommDeviceMgmt::~ICommDeviceMgmt() = default;

void ICommDeviceMgmt::OnDeviceChange(const char*, int, unsigned, unsigned, void*)
{
}

} // namespace Portwire
