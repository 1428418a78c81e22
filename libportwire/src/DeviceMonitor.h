#pragma once

#include <atomic>

namespace tbhid {
class HidMonitor;
}

namespace Portwire {

class KelvoHIDManager;

// The hot-plug monitor's thread body and its two notifications, which post
// onDeviceArrived and onDeviceRemoved to the manager's thread.
void mac_run_device_monitor(KelvoHIDManager* manager, std::atomic<tbhid::HidMonitor*>& runLoop);
void mac_monitor_arrived_callback(void* context);
void mac_monitor_removed_callback(void* context);

} // namespace Portwire
