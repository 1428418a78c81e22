#pragma once

#include <cstdint>
#include <functional>

namespace Portwire {

// One opened device of the interface, as the device manager drives it.
class ICommunicateDevice
{
public:
    using ReceiveCallback = std::function<void(uint8_t* data, int length)>;
    using ChangeNotification = void (*)(const char* path, int event, unsigned vendorId, unsigned productId,
                                        void* context);

    virtual ~ICommunicateDevice();
    virtual int Init() = 0;
    virtual unsigned GetDeviceParam1() const = 0;
    virtual unsigned GetDeviceParam2() const = 0;
    virtual bool IsDeviceOpen() = 0;
    virtual const char* GetDeviceName() const = 0;
    virtual bool OpenDevice(const char* path, unsigned vendorId, unsigned productId, void* context) = 0;
    virtual void CloseDevice() = 0;
    virtual void closeEvent() = 0;
    virtual bool Write(const uint8_t* data, unsigned length) = 0;
    virtual bool Read(uint8_t* buffer, unsigned& length, int timeoutMs) = 0;
    virtual int GetMaxReportLength() = 0;
    virtual const char* GetDevicePath() const = 0;
    virtual void RegisterDeviceChangeNotification(ChangeNotification notification, void* context) = 0;
    virtual void SetReceiveCallback(ReceiveCallback callback);
    virtual void ClearReceiveCallback();
    // Makes a read in progress (or the next one) return at once, so a stop
    // never waits for a read's time-out.
    virtual void WakeRead() = 0;

protected:
    ReceiveCallback m_receiveCallback;
};

} // namespace Portwire
