#pragma once

#include "ICommunicateDevice.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Portwire {

namespace hidapi {
struct hid_device;
}

// One HID device of the interface, over the library's HID layer.
class CHID_Device : public ICommunicateDevice
{
public:
    CHID_Device();
    ~CHID_Device() override;

    int Init() override;
    unsigned GetDeviceParam1() const override;
    unsigned GetDeviceParam2() const override;
    bool IsDeviceOpen() override;
    const char* GetDeviceName() const override;
    bool OpenDevice(const char* path, unsigned vendorId, unsigned productId, void* context) override;
    void CloseDevice() override;
    void closeEvent() override;
    bool Write(const uint8_t* data, unsigned length) override;
    bool Read(uint8_t* buffer, unsigned& length, int timeoutMs) override;
    int GetMaxReportLength() override;
    const char* GetDevicePath() const override;
    void RegisterDeviceChangeNotification(ChangeNotification notification, void* context) override;
    void WakeRead() override;

private:
    // The whole path is kept: device paths may be longer than any fixed buffer.
    std::string m_path;
    std::string m_productName; // at most 127 bytes of UTF-8
    hidapi::hid_device* m_handle = nullptr;
    std::mutex m_handleMutex; // orders WakeRead against CloseDevice
    std::atomic<int> m_reportLength{0}; // written by the send thread, read by the receive thread
    unsigned m_vendorId = 0;
    unsigned m_productId = 0;
};

} // namespace Portwire
