#pragma once

#include "hid/HidDeviceInfo.h"
#include "hid/HidExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tbhid {

// One open HID device. Destroying it closes it (also after a removal).
class TBHID_API HidDevice
{
public:
    using RemovalCallback = std::function<void()>;

    virtual ~HidDevice() = default;

    // Writes one output report, byte 0 being the report id. Returns length
    // when the report was accepted, -1 when the device is gone or refused it.
    virtual int write(const uint8_t* data, size_t length) = 0;

    // Reads one input report (at most length bytes). A queued report is
    // returned at once; otherwise waits up to milliseconds (negative: no
    // limit). Returns the byte count, 0 on a time-out or a wake, -1 when the
    // device is gone. Safe while another thread writes.
    virtual int readTimeout(uint8_t* buffer, size_t length, int milliseconds) = 0;

    // Makes a pending read (or the next one) return 0 at once.
    virtual void wakeReaders() = 0;

    virtual bool isDisconnected() const = 0;

    // Called once, on the device's own thread, when the device goes away
    // (also when it went away before the callback was set).
    virtual void setRemovalCallback(RemovalCallback callback) = 0;

    virtual const HidDeviceInfo& info() const = 0;
    virtual int maxInputReportLength() const = 0;
};

} // namespace tbhid
