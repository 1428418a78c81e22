#pragma once

#include "ICommunicateDevice.h"
#include "portwire/DataContinuous.h"
#include "portwire/DataRandom.h"
#include "portwire/DeviceInfo.h"

#include <map>
#include <memory>
#include <vector>

namespace Portwire {

// The table of open devices and what a device manager offers over it.
class ICommDeviceMgmt
{
public:
    virtual ~ICommDeviceMgmt();
    virtual bool Init(int vendorId, int productId) = 0;
    virtual int IsAvaliableDevice(const char* path) = 0;
    virtual bool AutoConnectDevice() = 0;
    virtual size_t GetDeviceCount() = 0;
    virtual bool IsDeviceConnect(int id) = 0;
    virtual bool PathConnectDevice(char* path, int id) = 0;
    virtual void DisconnectDevice(int id) = 0;
    virtual std::vector<std::shared_ptr<DeviceInfo>> GetDevicesInfo() = 0;
    virtual std::shared_ptr<DeviceInfo> GetDeviceInfo(int id) = 0;
    virtual bool SendRandom(const DataRandom* record, int retries, int id) = 0;
    virtual bool SendContinuous(const DataContinuous* record, int retries, int id) = 0;
    virtual bool SendData(const uint8_t* frame, int retries, int id) = 0;
    virtual void AnalyseRandomData(const DataRandom& record, int id) = 0;
    virtual void AnalyseContinuousData(const DataContinuous& record, int id) = 0;
    virtual void AnalyseAdjData(uint8_t* data, int id) = 0;

    // Passed only as a non-null function to ask for change notification.
    static void OnDeviceChange(const char* path, int event, unsigned vendorId, unsigned productId, void* context);

protected:
    std::vector<std::shared_ptr<DeviceInfo>> m_deviceInfos;
    // Open devices by id. Shared so that a read or write in progress keeps
    // its device alive while the open thread replaces the entry.
    std::map<int, std::shared_ptr<ICommunicateDevice>> m_devices;
};

} // namespace Portwire
