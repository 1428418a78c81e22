#pragma once

#include "portwire/PortwireExport.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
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

// The process-wide entry to the interface's USB HID link: the device list and
// its hot-plug changes, the asynchronous open, the send queue with the send
// and receive threads, and the connection state, reported as signals.
//
// Threads. Every function is called on the thread that first called
// instance() (the GUI thread of ToneBench and of libFlashkit), unless it says
// otherwise. The manager's own threads are: the hot-plug monitor thread, one
// short-lived thread per asynchronous open, the send thread and the receive
// thread; none of them calls into the users except through the signals.
//
// Frames. A request is one HID output report of 65 bytes: byte 0 the report
// id 0x51, then the frame that starts with 0xC4 (the layout and the builders
// are in DeviceFrame.h). A queued frame shorter than 65 bytes is sent
// zero-filled to 65, a frame longer than 65 bytes is dropped with a log line,
// and a frame whose byte 0 is 0xC4 (no report id) goes out as 64 bytes. A
// reply is one 64-byte input report that starts with 0xC4.
class PORTWIRE_EXPORT KelvoHIDManager : public QObject
{
    Q_OBJECT
public:
    // The manager of the process, created on the first call (which must not
    // race with another first call); never null, never destroyed.
    static KelvoHIDManager* instance();
    ~KelvoHIDManager() override;

    // Counts the users of the link. The last release() closes the send and
    // receive threads (waiting for them), waits for an asynchronous open
    // under way (whose hidConnectFinished then reports false), closes every
    // open device and reports status 0 through blockHidConnetStatus; after
    // it no device thread of this manager reports or logs anything.
    // The wait for an open is bounded (2 s): an open that hangs longer is
    // left running on its own thread, the one exception to the above. When
    // it ends at last it logs its end (and a refused open of product id 255
    // reports status 0 there, as always), closes whatever it opened and
    // reports false through hidConnectFinished (queued to this thread);
    // until then a further openHIDHandleAsync does nothing, as while any
    // open is under way.
    void acquire();
    void release();

    // Appends the path and product id of every present device of the
    // maker's vendor id (the lists are not cleared first).
    void getKelvoHIDListPath(QList<QString>& devicePaths, QList<int>& pidList) const;

    // Opens the device at path on a thread of its own and answers with
    // hidConnectFinished. False only for an empty path; while an open is
    // under way a further call returns true and does nothing.
    bool openHIDHandleAsync(const QString& path, int vid, int pid, int packNum);
    // The same open, blocking the calling thread; true when it succeeded.
    bool openHIDHandle(const QString& path, int vid, int pid, int packNum);
    // Whether a device is open and has not been reported gone. Any thread.
    bool getConnected() const;
    // Always true once the manager exists.
    bool isConnected() const;
    // Whether a PC-side device in normal mode (product id 1, 2, 4, 5 or 14)
    // is present; lists the devices anew.
    bool hasPcDevice() const;
    static bool isPcNormalPid(int pid);
    // Reports id through blockHidConnetStatus (id 1 also clears the
    // connection state); closes nothing. False without a device manager.
    bool disconnectDevice(int id);

    // Queues one frame (see Frames above) and returns at once; the send
    // thread writes one queued frame every 20 ms while it runs, and a failed
    // write empties the queue. Any thread.
    void DC_AddSendData(QByteArray data);
    // Queues the 64 bytes at data as one frame; false for null.
    bool kelvoSendData(const unsigned char* data);
    // Waits (at most timeoutMs, less when the queue stops shrinking) until
    // the send thread has written the queued frames; returns at once when
    // the send thread does not run.
    void flushSendQueue(int timeoutMs);
    // Start the receive and the send thread; a second call while one runs
    // does nothing.
    void createKelvoReceiveDataThread();
    void createKelvoSendDataThread();
    // Stop them and wait, without a time limit, until they have ended.
    // Frames still queued stay for the next send thread.
    void closeKelvoReceiveDataThread();
    void closeKelvoSendDataThread();
    // Writes the frame at data (65 bytes, or 64 when it starts with 0xC4)
    // at once, past the queue: for id 0 once to the first device, for
    // another id with up to retries writes. False without a device manager.
    bool sendTestData(unsigned char* data, int retries, int deviceId);

    // The hot-plug machinery: the monitor thread posts onDeviceArrived and
    // onDeviceRemoved to this thread, which re-lists the devices.
    void startDeviceMonitor();
    void stopDeviceMonitor();
    void onDeviceArrived();
    void onDeviceRemoved();
    void refreshDeviceList();

signals:
    // One 64-byte input report of the open device whose byte 1 is not 0.
    // Emitted on the receive thread: connect with a queued connection.
    void blockReceiveData(QByteArray data);
    // The connection status. 1: the open device went away (emitted on the
    // device's read thread, or on the manager's thread when a device-list
    // refresh notices it first; receivers may see it twice). 0: the last
    // release(), or a failed open with product id 255 (then on the open
    // thread). Any other value: the id given to disconnectDevice(), on the
    // caller's thread.
    void blockHidConnetStatus(int status);
    // The full current device list (paths and product ids at equal
    // positions) after the path list changed, and once after creation when a
    // device was present. On the manager's thread.
    void deviceListChanged(QList<QString> devicePaths, QList<int> pidList);
    // The result of openHIDHandleAsync. On the manager's thread.
    void hidConnectFinished(bool success);
    // Declared for the users of the interface; never emitted.
    void getHidPath();

protected:
    // Only instance() creates the manager of the process; tests make their own.
    explicit KelvoHIDManager(QObject* parent = nullptr);

private:
    PORTWIRE_LOCAL bool doBlockingOpen(const QString& path, int vid, int pid, int packNum);
    // Points the device manager at one device and opens it; blocks.
    PORTWIRE_LOCAL bool connectPath(const QString& path, int vid, int pid, int packNum);
    PORTWIRE_LOCAL void onConnectFinished(bool success);
    PORTWIRE_LOCAL void onStatus(int status);
    PORTWIRE_LOCAL void openThreadDone();
    // Waits without a limit until no open thread runs (the destructor: the
    // threads use the device manager it frees).
    PORTWIRE_LOCAL void waitForOpenThreads();
    // The last release's wait for the open threads, at most bound; counts
    // the release for them. False when an open still runs.
    PORTWIRE_LOCAL bool endOpensForRelease(std::chrono::milliseconds bound);
    // Whether a last release came since the count was releases. Any thread.
    PORTWIRE_LOCAL bool releasedSince(int releases);
    // Starts a device thread held in *slot, which it clears when it ends.
    template <typename Thread>
    PORTWIRE_LOCAL void startDeviceThread(Thread* thread, Thread* KelvoHIDManager::*slot, const char* endedLog);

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
    // Last releases so far: written on the manager's thread under
    // m_openThreadsMutex, read there freely and elsewhere under that mutex.
    // An open that saw another count was closed by one of them.
    int m_releases = 0;

    PORTWIRE_LOCAL static KelvoHIDManager* s_instance;
};

} // namespace Portwire
