#pragma once

#include "hid/HidExport.h"

#include <functional>

namespace tbhid {

// Hot-plug notification for the devices of one vendor id. run() blocks on the
// calling thread and calls arrived/removed for each plug and unplug (once of
// each at the start, as the first look at the present devices); stop() ends
// run() from any thread, also when it is called before run() began.
class TBHID_API HidMonitor
{
public:
    virtual ~HidMonitor() = default;
    virtual void run(const std::function<void()>& arrived, const std::function<void()>& removed) = 0;
    virtual void stop() = 0;
};

} // namespace tbhid
