/*
 * Finds one vendor's HID devices, records which one is connected, and reports data, status and
 * list changes as Qt signals. A monitor thread posts arrivals and removals to the manager's
 * thread, which lists the devices again and compares. Opens run on the caller's thread or on a
 * detached one, and both go through the device manager object. The send and receive threads use
 * that same object, so they must end before it does. m_stateMutex guards the connected flag and
 * path. Users pair acquire() with release(), and the last release stops the threads and closes the
 * devices.
 */
#include "portwire/KelvoHIDManager.h"

#include "DCHidReceiveDataThread.h"
#include "DCHidSendDataThread.h"
#include "DeviceMonitor.h"
#include "basicDCHIDManager.h"
#include "portwire/MakerVendorId.h"

#include "hid/HidBackend.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace Portwire {

KelvoHIDManager* KelvoHIDManager::s_instance = nullptr;

namespace {
constexpr int kReportBytes = 64;

// How long the last release() waits for an open under way. A HID open
// answers within milliseconds; one still running after this hangs in the
// system, and the quit that releases must not hang with it.
constexpr std::chrono::milliseconds kReleaseOpenWait{2000};

// Ended thread objects are kept, not deleted: QThread synchronises its
// teardown inside Qt, so a delete from the manager's thread would be a race
// for every race detector, and the objects are small and made once per
// connection.
void retireThread(QThread* thread)
{
    // Allocated once and not destroyed at exit, so the kept thread objects stay reachable until
    // the process ends.
    static auto* retired = new std::vector<QThread*>;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    retired->push_back(thread);
}
} // namespace

// Called on the monitor thread; the queued call moves the work to the manager's thread. Because
// the manager is the context object, Qt drops a call still queued when the manager is destroyed.
void mac_monitor_arrived_callback(void* context)
{
    auto* manager = static_cast<KelvoHIDManager*>(context);
    QMetaObject::invokeMethod(manager, [manager] { manager->onDeviceArrived(); }, Qt::QueuedConnection);
}

void mac_monitor_removed_callback(void* context)
{
    auto* manager = static_cast<KelvoHIDManager*>(context);
    QMetaObject::invokeMethod(manager, [manager] { manager->onDeviceRemoved(); }, Qt::QueuedConnection);
}

void mac_run_device_monitor(KelvoHIDManager* manager, std::atomic<tbhid::HidMonitor*>& runLoop)
{
    // Null when the backend gave no monitor. The thread then ends at once, and stopDeviceMonitor()
    // can still join it.
    tbhid::HidMonitor* monitor = runLoop.load();
    if (!monitor) {
        qWarning() << "[KelvoHIDManager] IONotificationPortCreate 失败,设备监听不可用";
        return;
    }
    pthread_setname_np(pthread_self(), "hid monitor");
    qDebug() << "[KelvoHIDManager] IOKit 设备监听 RunLoop 已启动";
    // Occupies this thread until stopDeviceMonitor() calls stop() on the same monitor.
    monitor->run([manager] { mac_monitor_arrived_callback(manager); },
                 [manager] { mac_monitor_removed_callback(manager); });
    qDebug() << "[KelvoHIDManager] IOKit 设备监听 RunLoop 已退出";
}

KelvoHIDManager* KelvoHIDManager::instance()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the one object is built. The thread that builds it
    // becomes the manager's thread, where queued notifications and open results run, so that
    // thread needs an event loop.
    std::call_once(once, [] { s_instance = new KelvoHIDManager(nullptr); });
    return s_instance;
}

KelvoHIDManager::KelvoHIDManager(QObject* parent)
    : QObject(parent)
    , m_deviceManager(std::make_unique<basicDCHIDManager>())
{
    getKelvoHIDListPath(m_lastDevicePaths, m_lastPids);
    if (!m_lastDevicePaths.isEmpty()) {
        qDebug() << "初次运行程序时候检测到了！！！" << m_lastDevicePaths.size() << "个设备，下面是设备信息：";
        for (int i = 0; i < m_lastDevicePaths.size(); ++i)
            std::printf("[%d] %s\n", i, m_lastDevicePaths.at(i).toUtf8().constData());
        std::fflush(stdout);
        const QList<QString> paths = m_lastDevicePaths;
        const QList<int> pids = m_lastPids;
        // Delayed until the event loop runs, since nobody can be connected to the signal during
        // construction. The copies keep this first report as it was found, even if the member
        // lists change before then.
        QTimer::singleShot(0, this, [this, paths, pids] { emit deviceListChanged(paths, pids); });
    } else {
        qDebug() << "初次运行程序时候没有检测到任何设备！！！";
    }
    startDeviceMonitor();
    // The bytes are copied into the signal's own array, so receivers do not depend on the reader's
    // buffer.
    m_deviceManager->SetDataCallback([this](uint8_t* data, int length) {
        emit blockReceiveData(QByteArray(reinterpret_cast<const char*>(data), length));
    });
    m_deviceManager->SetStatusCallback([this](int status) { onStatus(status); });
    qDebug() << "successfully create a KelvoHIDManager!!!";
}

KelvoHIDManager::~KelvoHIDManager()
{
    // The order matters: first the monitor stops, then open threads end, because both use this
    // object. The send and receive threads follow, and the device manager they point to goes last.
    stopDeviceMonitor();
    waitForOpenThreads();
    // No finished notification is queued to a manager that is going away.
    if (m_receiveThread)
        disconnect(m_receiveThread, &QThread::finished, this, nullptr);
    if (m_sendThread)
        disconnect(m_sendThread, &QThread::finished, this, nullptr);
    closeKelvoReceiveDataThread();
    closeKelvoSendDataThread();
    // With the finished handler disconnected, nothing else would clear the pointer or keep the
    // ended thread object, so both are done here.
    if (m_receiveThread)
        retireThread(m_receiveThread);
    m_receiveThread = nullptr;
    if (m_sendThread)
        retireThread(m_sendThread);
    m_sendThread = nullptr;
    m_deviceManager.reset();
}

// Status 1 means the device was disconnected and clears the connection record. Any status is
// passed on, and the signal is emitted after the lock is released, so a directly connected slot
// may call getConnected().
void KelvoHIDManager::onStatus(int status)
{
    if (status == 1) {
        QMutexLocker lock(&m_stateMutex);
        if (m_connected) {
            qDebug() << "HID callback: device disconnected.";
            m_connected = false;
            m_connectedPath.clear();
        }
    }
    qDebug() << "HID回调所在线程:" << QThread::currentThread();
    emit blockHidConnetStatus(status);
}

void KelvoHIDManager::acquire()
{
    QMutexLocker lock(&m_managerMutex);
    ++m_userCount;
    qDebug() << "KelvoHIDManager::acquire() - refCount now:" << m_userCount;
}

void KelvoHIDManager::release()
{
    // Held until the closing below is done, so an acquire() from another thread waits for it. With
    // two users, the first release only lowers the count to 1; the second brings it to 0 and goes
    // on.
    QMutexLocker lock(&m_managerMutex);
    --m_userCount;
    qDebug() << "KelvoHIDManager::release() - refCount now:" << m_userCount;
    if (m_userCount > 0)
        return;
    qDebug() << "KelvoHIDManager::release() - No more users, closing HID connection";
    // Both threads are stopped before the devices they read from and write to are closed.
    closeKelvoReceiveDataThread();
    closeKelvoSendDataThread();
    // A device left open would go on reporting its removal (and logging) on
    // its own thread after its last user is gone. An open under way ends
    // first, so its device is closed here too; its result reads as failed.
    // One that hangs is not waited for past the bound: it sees this release
    // when it ends and closes what it opened itself.
    if (!endOpensForRelease(kReleaseOpenWait))
        qWarning() << "[KelvoHIDManager] release(): an open still under way after" << kReleaseOpenWait.count()
                   << "ms is left to end on its own thread";
    m_deviceManager->CloseAllDevices();
    m_deviceManager->DisconnectDevice(0);
    QMutexLocker state(&m_stateMutex);
    m_connected = false;
    m_connectedPath.clear();
}

// Appends to both lists in step, so entry i of one belongs to entry i of the other. Callers pass
// empty lists. A path of 511 bytes is still taken, one of 512 is not.
void KelvoHIDManager::getKelvoHIDListPath(QList<QString>& devicePaths, QList<int>& pidList) const
{
    const auto devices = tbhid::HidBackend::system().enumerate(makerVendorId(), 0);
    if (!devices)
        return;
    for (const tbhid::HidDeviceInfo& d : *devices) {
        // A path that cannot be read (or would not fit the registry's 512
        // bytes) leaves the device out of both lists.
        if (d.path.empty() || d.path.size() > 511)
            continue;
        devicePaths.append(QString::fromUtf8(d.path.c_str()));
        pidList.append(d.productId);
    }
}

bool KelvoHIDManager::openHIDHandleAsync(const QString& path, int vid, int pid, int packNum)
{
    if (path.isEmpty())
        return false;
    // While an open is pending, a further call returns true without starting another; the signal
    // that follows reports the first one.
    if (m_openPending)
        return true;
    m_openPending = true;
    m_pendingPath = path;
    m_pendingVid = vid;
    m_pendingPid = pid;
    m_pendingPackNum = packNum;
    qDebug().noquote() << QStringLiteral("[openHIDHandleAsync] 开始后台连接:\n  设备路径:%1\n  VID:%2\n  PID:%3\n  packNum:%4")
                              .arg(path)
                              .arg(vid, 0, 16)
                              .arg(pid, 0, 16)
                              .arg(packNum);
    {
        // Counted before the thread starts, so a wait that begins right after this cannot overlook
        // it.
        std::lock_guard<std::mutex> lock(m_openThreadsMutex);
        ++m_openThreads;
    }
    // The release count as the open starts. If it is 3 here and a last release() makes it 4
    // meanwhile, the open is reported as failed even when the device did open.
    const int releases = m_releases;
    std::thread([this, path, vid, pid, packNum, releases] {
        const bool result = doBlockingOpen(path, vid, pid, packNum);
        // A last release() that stopped waiting for this open has already
        // closed the devices; what this open opened after that is closed
        // here, before anyone hears of it, so no device stays open past it.
        if (result && releasedSince(releases))
            m_deviceManager->CloseAllDevices();
        // A last release() since the start closed what this open opened.
        QMetaObject::invokeMethod(
            this, [this, result, releases] { onConnectFinished(result && releases == m_releases); },
            Qt::QueuedConnection);
        // Comes last because the thread is detached: once the count drops, the destructor may go
        // on, and this object must not be used any more.
        openThreadDone();
    }).detach();
    return true;
}

// Has no time limit, unlike the wait in release(), because a running open still uses this object
// and the destructor cannot go on without it.
void KelvoHIDManager::waitForOpenThreads()
{
    std::unique_lock<std::mutex> lock(m_openThreadsMutex);
    m_openThreadsDone.wait(lock, [this] { return m_openThreads == 0; });
}

bool KelvoHIDManager::endOpensForRelease(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_openThreadsMutex);
    // False when the bound passed with an open still running. The lock is given up during the
    // wait, so openThreadDone() can get in.
    const bool ended = m_openThreadsDone.wait_for(lock, bound, [this] { return m_openThreads == 0; });
    // Counted under the lock the open threads read it with: an open that has
    // not ended by now sees this release when it does.
    ++m_releases;
    return ended;
}

bool KelvoHIDManager::releasedSince(int releases)
{
    std::lock_guard<std::mutex> lock(m_openThreadsMutex);
    return m_releases != releases;
}

void KelvoHIDManager::openThreadDone()
{
    std::lock_guard<std::mutex> lock(m_openThreadsMutex);
    --m_openThreads;
    // Notified under the lock, so a waiting destructor cannot go on and destroy the condition
    // variable during this call.
    m_openThreadsDone.notify_all();
}

// The shared part of both kinds of open; it runs on the caller's thread or on the open thread. The
// device always goes under id 0, the id that release() disconnects.
bool KelvoHIDManager::connectPath(const QString& path, int vid, int pid, int packNum)
{
    m_deviceManager->setPackNum(packNum);
    const QByteArray utf8 = path.toUtf8();
    m_deviceManager->setPID_VID(vid, pid, utf8.constData());
    // A second array, since PathConnectDevice() takes a writable pointer; data() detaches it, so
    // utf8 stays unchanged.
    QByteArray mutablePath = utf8;
    return m_deviceManager->PathConnectDevice(mutablePath.data(), 0);
}

bool KelvoHIDManager::doBlockingOpen(const QString& path, int vid, int pid, int packNum)
{
    const bool result = connectPath(path, vid, pid, packNum);
    qDebug() << "[openHIDHandleAsync] PathConnectDevice返回:" << result;
    return result;
}

// Runs on the manager's thread as a queued call from the open thread. It ends the pending state
// first, so a slot on hidConnectFinished() can start the next open straight away.
void KelvoHIDManager::onConnectFinished(bool success)
{
    m_openPending = false;
    {
        QMutexLocker lock(&m_stateMutex);
        if (success) {
            m_connected = true;
            m_connectedPath = m_pendingPath;
        } else {
            m_connected = false;
        }
    }
    m_pendingPath.clear();
    qDebug() << "[openHIDHandleAsync] 连接完成,success=" << (success ? "true" : "false");
    emit hidConnectFinished(success);
}

// Blocks the caller until the open has ended and gives the result as the return value;
// hidConnectFinished() is not emitted here.
bool KelvoHIDManager::openHIDHandle(const QString& path, int vid, int pid, int packNum)
{
    qDebug() << "============openHIDHandle called==================";
    qDebug().noquote() << QStringLiteral("[openHIDHandle] 开始打开HID设备:\n  设备路径:%1\n  VID:%2\n  PID:%3\n  packNum:%4")
                              .arg(path)
                              .arg(vid, 0, 16)
                              .arg(pid, 0, 16)
                              .arg(packNum);
    const bool result = connectPath(path, vid, pid, packNum);
    qDebug() << "[openHIDHandle] PathConnectDevice返回:" << result;
    if (result) {
        QMutexLocker lock(&m_stateMutex);
        m_connected = true;
        m_connectedPath = path;
    }
    return result;
}

bool KelvoHIDManager::getConnected() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_connected;
}

// Tells only whether the device manager object exists; getConnected() gives the state of the
// connection.
bool KelvoHIDManager::isConnected() const
{
    return m_deviceManager != nullptr;
}

// Lists the devices afresh instead of using the last known list, so the answer does not depend on
// a monitor event having been handled.
bool KelvoHIDManager::hasPcDevice() const
{
    QList<QString> paths;
    QList<int> pids;
    getKelvoHIDListPath(paths, pids);
    for (int pid : pids) {
        if (isPcNormalPid(pid))
            return true;
    }
    return false;
}

bool KelvoHIDManager::isPcNormalPid(int pid)
{
    return pid == 1 || pid == 2 || pid == 4 || pid == 5 || pid == 14;
}

bool KelvoHIDManager::disconnectDevice(int id)
{
    if (!m_deviceManager)
        return false;
    m_deviceManager->DisconnectDevice(id);
    return true;
}

void KelvoHIDManager::DC_AddSendData(QByteArray data)
{
    m_deviceManager->addSendData(data);
}

// Reads exactly 64 bytes, so data must point to at least that many. They are copied into the
// frame, and the caller may reuse its buffer at once. True means queued, not written.
bool KelvoHIDManager::kelvoSendData(const unsigned char* data)
{
    if (!data)
        return false;
    const QByteArray frame(reinterpret_cast<const char*>(data), kReportBytes);
    qDebug() << "############!!!!!999999" << frame.size();
    DC_AddSendData(frame);
    return true;
}

// Waits for the send thread to empty the queue, and gives up at the deadline or when the queue
// stops shrinking. Returns at once if no send thread is running, since nothing would drain the
// queue.
void KelvoHIDManager::flushSendQueue(int timeoutMs)
{
    if (!m_sendThread || !m_sendThread->isRunning() || !m_deviceManager)
        return;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    // Differs from any size that gets this far, so the first pass always counts as a change.
    int previous = -1;
    int unchanged = 0;
    while (true) {
        const int size = m_deviceManager->sendQueueSize();
        if (size < 1)
            break;
        if (QDateTime::currentMSecsSinceEpoch() >= deadline)
            break;
        if (size != previous) {
            unchanged = 0;
            // A queue stuck at 3 is recorded on the first pass and counted on the next five, so
            // the loop ends after about 100 ms. Any change in size starts the count again.
            previous = size;
        } else if (++unchanged >= 5) {
            break;
        }
        QThread::msleep(20);
    }
}

// Shared start for both thread kinds; slot names the member that holds the running thread. The
// finished handler runs on the manager's thread, clears that member and keeps the ended object.
template <typename Thread>
void KelvoHIDManager::startDeviceThread(Thread* thread, Thread* KelvoHIDManager::*slot, const char* endedLog)
{
    thread->setDeviceManager(m_deviceManager.get());
    connect(thread, &QThread::finished, this, [this, thread, slot, endedLog] {
        qDebug() << endedLog;
        // Cleared only if it still holds this thread, so a late handler cannot wipe out a newer
        // one.
        if (this->*slot == thread)
            this->*slot = nullptr;
        thread->wait();
        (void)thread->runEnded();
        retireThread(thread);
    });
    // Stored before start(), so the finished handler finds the member set even if the thread ends
    // at once.
    this->*slot = thread;
    thread->start(QThread::InheritPriority);
}

void KelvoHIDManager::createKelvoReceiveDataThread()
{
    if (m_receiveThread)
        return;
    qDebug() << "[KelvoHIDManager] 创建接收线程";
    auto* thread = new DCHidReceiveDataThread;
    thread->setObjectName(QStringLiteral("DCHid receive"));
    thread->setIsBackMain(false);
    // Everything the thread reads is in place before it starts.
    startDeviceThread(thread, &KelvoHIDManager::m_receiveThread, "[KelvoHIDManager] 接收线程结束了=====");
}

void KelvoHIDManager::createKelvoSendDataThread()
{
    if (m_sendThread)
        return;
    qDebug() << "[KelvoHIDManager] 创建发送线程";
    auto* thread = new DCHidSendDataThread;
    thread->setObjectName(QStringLiteral("DCHid send"));
    startDeviceThread(thread, &KelvoHIDManager::m_sendThread, "[KelvoHIDManager] 发送的线程结束了=====");
}

// Asks the thread to stop and blocks until it has. The member is not cleared here: that is left to
// the finished handler or the destructor.
void KelvoHIDManager::closeKelvoReceiveDataThread()
{
    if (!m_receiveThread)
        return;
    m_receiveThread->setIsBackMain(true);
    m_receiveThread->requestStop();
    m_receiveThread->requestInterruption();
    m_receiveThread->wait();
    (void)m_receiveThread->runEnded();
}

void KelvoHIDManager::closeKelvoSendDataThread()
{
    if (!m_sendThread)
        return;
    // Stop is requested before the wait, as the thread's loop would otherwise have no reason to
    // end. Frames still queued are not waited for; flushSendQueue() is the call for that.
    m_sendThread->requestStop();
    m_sendThread->requestInterruption();
    QThread::msleep(10);
    m_sendThread->wait();
    (void)m_sendThread->runEnded();
}

bool KelvoHIDManager::sendTestData(unsigned char* data, int retries, int deviceId)
{
    if (!m_deviceManager)
        return false;
    m_deviceManager->SendMyTestData(data, retries, deviceId);
    return true;
}

void KelvoHIDManager::startDeviceMonitor()
{
    if (m_monitorThread)
        return;
    qDebug() << "[KelvoHIDManager] 启动 IOKit 设备监听(替代定时器轮询)";
    // The monitor exists before its thread starts, so a stop can never miss it.
    m_monitor = tbhid::HidBackend::system().createMonitor(makerVendorId());
    m_monitorRunLoop = m_monitor.get();
    // std::thread copies its arguments and an atomic cannot be copied, so the member is passed by
    // reference and has to outlive the thread.
    m_monitorThread = std::make_unique<std::thread>(mac_run_device_monitor, this, std::ref(m_monitorRunLoop));
}

// Stop, join, then destroy: the monitor's run() is still executing on the thread until the join
// returns. Clearing m_monitorThread also lets startDeviceMonitor() start again.
void KelvoHIDManager::stopDeviceMonitor()
{
    if (!m_monitorThread)
        return;
    if (tbhid::HidMonitor* loop = m_monitorRunLoop.load())
        loop->stop();
    if (m_monitorThread->joinable())
        m_monitorThread->join();
    m_monitorThread.reset();
    m_monitorRunLoop = nullptr;
    m_monitor.reset();
    qDebug() << "[KelvoHIDManager] IOKit 设备监听已停止";
}

void KelvoHIDManager::onDeviceArrived()
{
    qDebug() << "[KelvoHIDManager] IOKit 事件: 设备接入";
    refreshDeviceList();
}

void KelvoHIDManager::onDeviceRemoved()
{
    qDebug() << "[KelvoHIDManager] IOKit 事件: 设备移除";
    refreshDeviceList();
}

// Compares the devices present now with the recorded connection and with the last list. A lost
// connection is reported before the list change.
void KelvoHIDManager::refreshDeviceList()
{
    QList<QString> paths;
    QList<int> pids;
    getKelvoHIDListPath(paths, pids);

    QString lostPath;
    {
        QMutexLocker lock(&m_stateMutex);
        // If onStatus() has already cleared the record, the loss is not reported a second time
        // from here.
        if (m_connected && !m_connectedPath.isEmpty()) {
            bool present = false;
            for (const QString& p : paths) {
                if (p.compare(m_connectedPath, Qt::CaseInsensitive) == 0) {
                    present = true;
                    break;
                }
            }
            if (!present) {
                // Kept in a local so the signal can go out after the lock is released.
                lostPath = m_connectedPath;
                m_connectedPath.clear();
                m_connected = false;
            }
        }
    }
    if (!lostPath.isEmpty()) {
        qDebug() << "IOKit event detected connected device disconnected:" << lostPath;
        emit blockHidConnetStatus(1);
    }
    // Compares the paths in order, so the same devices listed in another order also count as a
    // change. An event that leaves the list as it was emits nothing.
    if (paths != m_lastDevicePaths) {
        qDebug() << "Device list changed - Before:" << m_lastDevicePaths.size() << "Now:" << paths.size();
        m_lastDevicePaths = paths;
        m_lastPids = pids;
        emit deviceListChanged(paths, pids);
    }
}

} // namespace Portwire
