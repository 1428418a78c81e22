#pragma once

#include "ICommDeviceMgmt.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

namespace Portwire {

// Opens devices of the interface by path, writes frames to them, reads their
// input reports and hears of their removal.
class CHID_DeviceManager : public ICommDeviceMgmt
{
public:
    CHID_DeviceManager();
    ~CHID_DeviceManager() override;

    bool Init(int vendorId, int productId) override;
    int IsAvaliableDevice(const char* path) override;
    bool AutoConnectDevice() override;
    size_t GetDeviceCount() override;
    bool IsDeviceConnect(int id) override;
    bool PathConnectDevice(char* path, int id) override;
    void DisconnectDevice(int id) override;
    std::vector<std::shared_ptr<DeviceInfo>> GetDevicesInfo() override;
    std::shared_ptr<DeviceInfo> GetDeviceInfo(int id) override;
    bool SendRandom(const DataRandom* record, int retries, int id) override;
    bool SendContinuous(const DataContinuous* record, int retries, int id) override;
    bool SendData(const uint8_t* frame, int retries, int id) override;

    void setPID_VID(int vendorId, int productId, const char* path);
    bool SendMyTestData(const uint8_t* frame, int retries, int id);
    // One report from each device of the table, each read waiting up to
    // timeoutMs; with no device the time-out passes in a wait instead.
    int KelvoRead(uint8_t* buffer, unsigned& length, int timeoutMs);
    void DisconnectDeviceEvent(int id);
    // Closes every device of the table and stops hearing of removals, so no
    // device of this manager reads, reports or logs afterwards. Blocks until
    // a removal report already under way has ended.
    void CloseAllDevices();
    void RegisterDeviceChangeNotification(ICommunicateDevice::ChangeNotification notification, void* context);
    // Wakes every read in progress, and the wait of a read without a
    // device (used when the receive thread stops).
    void WakeReaders();

    static void HidDeviceChangeCallback(unsigned short vendorId, unsigned short productId, const char* path,
                                        int event, void* context);

protected:
    void AnalyseRawData(uint8_t* data, int length, const char* path);
    void HandleConfirmMessage(uint8_t* data, int length, int id);
    void HandleRandomMessage(uint8_t* data, int length, int id);
    void HandleContinuousMessage(uint8_t* data, int length, int id);
    std::shared_ptr<ICommunicateDevice> firstDevice();
    std::shared_ptr<ICommunicateDevice> deviceById(int id);
    // The devices of the table, in id order, taken under its mutex.
    std::vector<std::shared_ptr<ICommunicateDevice>> allDevices();
    // Closes a device taken out of the table once no read or write uses it.
    void closeRemovedDevice(const std::shared_ptr<ICommunicateDevice>& device);
    int writeRepeated(ICommunicateDevice& device, const uint8_t* data, unsigned length, int retries);
    // A record frame to one device, or with id 0 to every device in the
    // table: true only when there was one and every write succeeded.
    bool writeRecord(const uint8_t* data, unsigned length, int retries, int id);

    bool m_initialised = false;
    int m_initVendorId = 0;
    int m_initProductId = 0;
    int m_nextDeviceId = 0;
    int m_vendorId = 0;
    int m_productId = 0;
    QString m_path;
    QMutex m_deviceMutex;       // serialises reads (held across each blocking read)
    QMutex m_secondDeviceMutex; // taken with the first to close; held across each write
    mutable QMutex m_tableMutex; // guards the table and the path; never held across device I/O
    QWaitCondition m_tableChanged; // a device joined the table, or WakeReaders (with m_tableMutex)
    bool m_readersWoken = false;   // WakeReaders came; the next read without a device returns at once
};

} // namespace Portwire
