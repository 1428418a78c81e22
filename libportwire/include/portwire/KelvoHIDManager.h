#pragma once

#include "portwire/PortwireExport.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tbhid {
class HidMonitor;
}

namespace Portwire {

class basicDCHIDManager;
class DCHidReceiveDataThread;
class DCHidSendDataThread;
class KelvoHIDManager;

void mac_run_device_monitor(KelvoHIDManager* manager, std::atomic<tbhid::HidMonitor*>& runLoop);
void mac_monitor_arrived_callback(void* context);
void mac_monitor_removed_callback(void* context);

// The process-wide entry to the interface's USB HID link: the device list and
// its hot-plug changes, the asynchronous open, the send queue with the send
// and receive threads, and the connection state, reported as signals.
class PORTWIRE_EXPORT KelvoHIDManager : public QObject
{
    Q_OBJECT
public:
    static KelvoHIDManager* instance();
    ~KelvoHIDManager() override;

    void acquire();
    void release();

    // Appends the path and product id of every present device of the
    // maker's vendor id (the lists are not cleared first).
    void getKelvoHIDListPath(QList<QString>& devicePaths, QList<int>& pidList) const;

    bool openHIDHandleAsync(const QString& path, int vid, int pid, int packNum);
    bool openHIDHandle(const QString& path, int vid, int pid, int packNum);
    bool getConnected() const;
    bool isConnected() const;
    bool hasPcDevice() const;
    static bool isPcNormalPid(int pid);
    bool disconnectDevice(int id);

    void DC_AddSendData(QByteArray data);
    bool kelvoSendData(const unsigned char* data);
    void flushSendQueue(int timeoutMs);
    void createKelvoReceiveDataThread();
    void createKelvoSendDataThread();
    void closeKelvoReceiveDataThread();
    void closeKelvoSendDataThread();
    bool sendTestData(unsigned char* data, int retries, int deviceId);

    void startDeviceMonitor();
    void stopDeviceMonitor();
    void onDeviceArrived();
    void onDeviceRemoved();
    void refreshDeviceList();

signals:
    void blockReceiveData(QByteArray data);
    void blockHidConnetStatus(int status);
    void deviceListChanged(QList<QString> devicePaths, QList<int> pidList);
    void hidConnectFinished(bool success);
    void getHidPath();

protected:
    // Only instance() creates the manager of the process; tests make their own.
    explicit KelvoHIDManager(QObject* parent = nullptr);

private:
    bool doBlockingOpen(const QString& path, int vid, int pid, int packNum);
    // Points the device manager at one device and opens it; blocks.
    bool connectPath(const QString& path, int vid, int pid, int packNum);
    void onConnectFinished(bool success);
    void onStatus(int status);
    void openThreadDone();
    // Starts a device thread held in *slot, which it clears when it ends.
    template <typename Thread>
    void startDeviceThread(Thread* thread, Thread* KelvoHIDManager::*slot, const char* endedLog);

    int m_userCount = 0;
    QMutex m_managerMutex;
    DCHidReceiveDataThread* m_receiveThread = nullptr;
    DCHidSendDataThread* m_sendThread = nullptr;
    std::unique_ptr<basicDCHIDManager> m_deviceManager;
    QList<QString> m_lastDevicePaths;
    QList<int> m_lastPids;
    QString m_connectedPath;
    bool m_connected = false;
    mutable QMutex m_stateMutex; // connected flag and path; never held across a signal
    std::unique_ptr<std::thread> m_monitorThread;
    std::unique_ptr<tbhid::HidMonitor> m_monitor;
    std::atomic<tbhid::HidMonitor*> m_monitorRunLoop{nullptr};
    bool m_openPending = false;
    QString m_pendingPath;
    int m_pendingVid = 0;
    int m_pendingPid = 0;
    int m_pendingPackNum = 0;
    // Open threads still running; the destructor waits for them.
    std::mutex m_openThreadsMutex;
    std::condition_variable m_openThreadsDone;
    int m_openThreads = 0;

    static KelvoHIDManager* s_instance;
};

} // namespace Portwire
