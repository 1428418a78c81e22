/*
 * Keeps a table of open devices by id and moves reports between them and the rest of the program.
 * Frames go out through Write under m_secondDeviceMutex, and reads run under m_deviceMutex.
 * Reports given to a device's receive callback are looked up by path, sorted by their command byte
 * and passed to the Analyse handlers. A removal report, or a new device in slot 0, takes the old
 * one out of the table first and then closes it under both device mutexes. Init comes first, as it
 * stores the ids that later opens and listings use.
 */
#include "CHID_DeviceManager.h"

#include "CHID_Device.h"

#include "HidApi.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <cstring>

namespace Portwire {

using namespace hidapi;

namespace {
constexpr int kReportSize = 64; // an input report as the data callback reads it
}

CHID_DeviceManager::CHID_DeviceManager() = default;

CHID_DeviceManager::~CHID_DeviceManager()
{
    RegisterDeviceChangeNotification(nullptr, nullptr);
    // The receive callbacks hold a pointer to this manager, so they are cleared and the devices
    // closed before its members go.
    CloseAllDevices();
}

void CHID_DeviceManager::CloseAllDevices()
{
    // Another manager's registration is left alone.
    hid_unregister_device_notification(this);
    std::map<int, std::shared_ptr<ICommunicateDevice>> left;
    {
        // The table is emptied under its mutex but the devices are closed without it: a removal
        // report needs this mutex in DisconnectDevice, and a close waiting for that report would
        // otherwise never end.
        QMutexLocker lock(&m_tableMutex);
        left.swap(m_devices);
    }
    // Closing a device waits for its own thread, and with it for a removal
    // report that thread may be giving right now.
    for (auto& entry : left) {
        if (entry.second)
            closeRemovedDevice(entry.second);
    }
}

// True only when the HID layer started and the table then holds at least one device. The ids are
// stored first because AutoConnectDevice enumerates by them.
bool CHID_DeviceManager::Init(int vendorId, int productId)
{
    qDebug() << "CHID_DeviceManager::Init is called!!!";
    m_initVendorId = vendorId;
    m_initProductId = productId;
    if (hid_init() != 0)
        return false;
    m_initialised = true;
    return AutoConnectDevice();
}

// Opens each listed device whose path is not in the table yet, so it can be called again to pick
// up newcomers. A device that fails to open is skipped. The result also counts devices that were
// there before.
bool CHID_DeviceManager::AutoConnectDevice()
{
    hid_device_info* list = hid_enumerate(static_cast<unsigned short>(m_initVendorId),
                                          static_cast<unsigned short>(m_initProductId));
    for (hid_device_info* e = list; e; e = e->next) {
        if (IsAvaliableDevice(e->path) >= 0)
            continue;
        auto device = std::make_shared<CHID_Device>();
        if (!device->OpenDevice(e->path, e->vendor_id, e->product_id, nullptr))
            continue;
        // The callback keeps its own copy of the path, since the enumeration list is freed below.
        const std::string path = e->path;
        device->SetReceiveCallback([this, path](uint8_t* data, int length) { AnalyseRawData(data, length, path.c_str()); });
        QMutexLocker lock(&m_tableMutex);
        // Ids count up from 0: two devices found by the first call get 0 and 1.
        m_devices[m_nextDeviceId++] = device;
        m_tableChanged.wakeAll();
    }
    hid_free_enumeration(list);
    QMutexLocker lock(&m_tableMutex);
    return !m_devices.empty();
}

// Gives the table id of an exactly equal path, or -1 for null or an unknown one. 0 is a valid id,
// so callers must test the sign, not the truth of the result.
int CHID_DeviceManager::IsAvaliableDevice(const char* path)
{
    if (!path)
        return -1;
    QMutexLocker lock(&m_tableMutex);
    for (const auto& entry : m_devices) {
        if (entry.second && std::string(entry.second->GetDevicePath()) == path)
            return entry.first;
    }
    return -1;
}

size_t CHID_DeviceManager::GetDeviceCount()
{
    QMutexLocker lock(&m_tableMutex);
    return m_devices.size();
}

bool CHID_DeviceManager::IsDeviceConnect(int id)
{
    const auto device = deviceById(id);
    return device && device->IsDeviceOpen();
}

// The path stored here is the one a removal report is compared with; a null path becomes empty and
// matches nothing. The product id matters to PathConnectDevice when an open fails.
void CHID_DeviceManager::setPID_VID(int vendorId, int productId, const char* path)
{
    QMutexLocker lock(&m_tableMutex);
    m_vendorId = vendorId;
    m_productId = productId;
    m_path = QString::fromUtf8(path ? path : "");
}

// The new device goes into slot 0, whatever id the caller passes, and is opened with the ids given
// to Init. The old device in that slot is closed only after the new one has opened.
bool CHID_DeviceManager::PathConnectDevice(char* path, int)
{
    qDebug() << "[openHIDHandle] CHID_DeviceManager::PathConnectDevice is called!!!";
    auto device = std::make_shared<CHID_Device>();
    qDebug() << "[openHIDHandle] PathConnectDevice path:" << path << "vid:" << m_initVendorId << "pid:"
             << m_initProductId;
    if (device->OpenDevice(path, static_cast<unsigned>(m_initVendorId), static_cast<unsigned>(m_initProductId),
                           nullptr)) {
        std::shared_ptr<ICommunicateDevice> replaced;
        {
            QMutexLocker lock(&m_tableMutex);
            auto it = m_devices.find(0);
            if (it != m_devices.end())
                replaced = it->second;
            m_devices[0] = device;
            m_tableChanged.wakeAll();
        }
        // The earlier device is closed, not left open behind the new one.
        if (replaced && replaced != device)
            closeRemovedDevice(replaced);
        RegisterDeviceChangeNotification(&ICommDeviceMgmt::OnDeviceChange, this);
        // path cannot be null here, as OpenDevice refuses null.
        const std::string kept = path;
        device->SetReceiveCallback([this, kept](uint8_t* data, int length) { AnalyseRawData(data, length, kept.c_str()); });
        qDebug() << "[openHIDHandle] PathConnectDevice设备连接成功!";
        return true;
    }
    int productId = 0;
    {
        QMutexLocker lock(&m_tableMutex);
        productId = m_productId;
    }
    qDebug() << "---------------------" << static_cast<const void*>(device.get()) << productId;
    // A failed open leaves the device in slot 0 alone unless setPID_VID stored 255 as the product
    // id.
    if (productId == 255)
        DisconnectDevice(0);
    return false;
}

void CHID_DeviceManager::closeRemovedDevice(const std::shared_ptr<ICommunicateDevice>& device)
{
    // A blocking read holds m_deviceMutex for its whole time-out. Waking it first keeps the lock
    // below from waiting that long.
    device->WakeRead();
    QMutexLocker first(&m_deviceMutex);
    QMutexLocker second(&m_secondDeviceMutex);
    // Cleared before the close, so a last report cannot reach the manager through a device that
    // has left the table.
    device->ClearReceiveCallback();
    device->CloseDevice();
}

// Acts on slot 0 only and returns at once for other ids. Must be called without m_tableMutex,
// which it takes itself.
void CHID_DeviceManager::DisconnectDevice(int id)
{
    if (id != 0)
        return;
    std::shared_ptr<ICommunicateDevice> device;
    {
        QMutexLocker lock(&m_tableMutex);
        auto it = m_devices.find(0);
        if (it == m_devices.end())
            return;
        device = it->second;
        // Out of the table before it is closed, so new lookups miss it. A caller that already
        // holds the pointer keeps the object alive, and its reads and writes fail once the handle
        // is gone.
        m_devices.erase(it);
    }
    if (device)
        closeRemovedDevice(device);
    QThread::msleep(10);
}

// Only signals the HID layer: the device stays in the table and is not closed here.
void CHID_DeviceManager::DisconnectDeviceEvent(int id)
{
    const auto device = deviceById(id);
    if (!device)
        return;
    qDebug() << device->GetDeviceName();
    device->closeEvent();
}

// Lists what the HID layer finds for the ids given to Init, whether opened here or not, and keeps
// the list for GetDeviceInfo. With an empty table it returns nothing and leaves the kept list as
// it was.
std::vector<std::shared_ptr<DeviceInfo>> CHID_DeviceManager::GetDevicesInfo()
{
    {
        QMutexLocker lock(&m_tableMutex);
        if (m_devices.empty())
            return {};
    }
    std::vector<std::shared_ptr<DeviceInfo>> infos;
    hid_device_info* list = hid_enumerate(static_cast<unsigned short>(m_initVendorId),
                                          static_cast<unsigned short>(m_initProductId));
    for (hid_device_info* e = list; e; e = e->next) {
        auto info = std::make_shared<DeviceInfo>();
        // Null strings become empty ones, because a standard string must not be built from null.
        // The copies also outlive the freed list.
        info->path = e->path ? e->path : "";
        info->vendorId = e->vendor_id;
        info->productId = e->product_id;
        info->serialNumber = e->serial_number ? e->serial_number : L"";
        info->releaseNumber = e->release_number;
        info->manufacturer = e->manufacturer_string ? e->manufacturer_string : L"";
        info->product = e->product_string ? e->product_string : L"";
        info->usagePage = e->usage_page;
        info->usage = e->usage;
        info->interfaceNumber = e->interface_number;
        infos.push_back(info);
    }
    hid_free_enumeration(list);
    QMutexLocker lock(&m_tableMutex);
    m_deviceInfos = infos;
    return infos;
}

// Searches the list kept by the last GetDevicesInfo, so it gives null until that has run with the
// device present.
std::shared_ptr<DeviceInfo> CHID_DeviceManager::GetDeviceInfo(int id)
{
    const auto device = deviceById(id);
    if (!device)
        return nullptr;
    const std::string path = device->GetDevicePath();
    QMutexLocker lock(&m_tableMutex);
    for (const auto& info : m_deviceInfos) {
        if (info && info->path == path)
            return info;
    }
    return nullptr;
}

int CHID_DeviceManager::writeRepeated(ICommunicateDevice& device, const uint8_t* data, unsigned length, int retries)
{
    // Held over all tries, so frames from other threads do not come between them and a close waits
    // for the last one.
    QMutexLocker lock(&m_secondDeviceMutex);
    int writes = 0;
    bool ok = false;
    // retries is the total number of writes, not the extra ones: 3 allows three, while 0 or 1
    // still gives one.
    do {
        ok = device.Write(data, length);
        ++writes;
    } while (!ok && writes < retries);
    return ok ? 1 : 0;
}

namespace {
// The report a record is sent as; false for no record or one that does not fit.
template <typename Record>
bool frameOf(const Record* record, uint8_t (&buffer)[64], unsigned& length)
{
    // Starts as the room in the buffer and is taken afterwards as the length to send.
    int size = sizeof buffer;
    if (!record || !record->toData(buffer, size))
        return false;
    length = static_cast<unsigned>(size);
    return true;
}
} // namespace

bool CHID_DeviceManager::writeRecord(const uint8_t* data, unsigned length, int retries, int id)
{
    if (id == 0) {
        const auto all = allDevices();
        bool ok = !all.empty();
        // The write stands before ok in the condition, so one device's failure does not keep the
        // later ones from getting the record.
        for (const auto& device : all)
            ok = device && writeRepeated(*device, data, length, retries) && ok;
        return ok;
    }
    const auto device = deviceById(id);
    return device && writeRepeated(*device, data, length, retries);
}

bool CHID_DeviceManager::SendRandom(const DataRandom* record, int retries, int id)
{
    uint8_t buffer[64];
    unsigned length = 0;
    return frameOf(record, buffer, length) && writeRecord(buffer, length, retries, id);
}

bool CHID_DeviceManager::SendContinuous(const DataContinuous* record, int retries, int id)
{
    uint8_t buffer[64];
    unsigned length = 0;
    return frameOf(record, buffer, length) && writeRecord(buffer, length, retries, id);
}

bool CHID_DeviceManager::SendData(const uint8_t* frame, int retries, int id)
{
    if (!frame)
        return false;
    // The frame carries no length of its own: the caller must supply 64 bytes when it starts with
    // 0xC4 and 65 otherwise, as that many are read from it.
    const unsigned length = frame[0] == 0xC4 ? 64 : 65;
    if (id == 0) {
        // One write to the first device; an empty entry is a failure.
        const auto device = firstDevice();
        if (!device)
            return false;
        QMutexLocker lock(&m_secondDeviceMutex);
        return device->Write(frame, length);
    }
    const auto device = deviceById(id);
    return device && writeRepeated(*device, frame, length, retries);
}

bool CHID_DeviceManager::SendMyTestData(const uint8_t* frame, int retries, int id)
{
    return SendData(frame, retries, id);
}

int CHID_DeviceManager::KelvoRead(uint8_t* buffer, unsigned& length, int timeoutMs)
{
    // Reads work on a copy of the table, so a slow one does not block lookups or a device joining.
    const auto devices = allDevices();
    for (const auto& device : devices) {
        if (!device)
            continue;
        QMutexLocker lock(&m_deviceMutex);
        // A fresh copy for each device, because Read overwrites it with the byte count.
        unsigned capacity = length;
        device->Read(buffer, capacity, timeoutMs);
    }
    if (devices.empty()) {
        // Nothing to read from: the time-out passes in a wait, as a read
        // would, cut short by a device joining the table or by WakeReaders.
        QMutexLocker lock(&m_tableMutex);
        // Tested again under the mutex: a device or a wake-up that came after the copy was taken
        // would otherwise go unnoticed until the time-out. A negative time-out waits without end.
        if (m_devices.empty() && !m_readersWoken)
            m_tableChanged.wait(&m_tableMutex, timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
        m_readersWoken = false;
    }
    return 0;
}

void CHID_DeviceManager::WakeReaders()
{
    const auto devices = allDevices();
    for (const auto& device : devices) {
        if (device)
            device->WakeRead();
    }
    QMutexLocker lock(&m_tableMutex);
    m_readersWoken = true;
    m_tableChanged.wakeAll();
}

// The notification serves only as a switch. The HID layer is given the static callback with this
// manager as its context, so the context passed in is not used.
void CHID_DeviceManager::RegisterDeviceChangeNotification(ICommunicateDevice::ChangeNotification notification,
                                                          void* context)
{
    if (notification)
        hid_register_device_notification(&CHID_DeviceManager::HidDeviceChangeCallback, this);
    else
        hid_register_device_notification(nullptr, nullptr);
    (void)context;
}

void CHID_DeviceManager::HidDeviceChangeCallback(unsigned short, unsigned short, const char* path, int event,
                                                 void* context)
{
    if (!context)
        return;
    auto* manager = static_cast<CHID_DeviceManager*>(context);
    const QString eventPath = QString::fromUtf8(path ? path : "");
    // The result leaves the locked block before DisconnectDevice is called, since that locks the
    // same non-recursive mutex and would hang.
    bool matches = false;
    {
        QMutexLocker lock(&manager->m_tableMutex);
        matches = !manager->m_path.isEmpty() && manager->m_path.compare(eventPath, Qt::CaseInsensitive) == 0;
    }
    // The event number is passed on as the device id, so only event 0 closes the device.
    if (matches)
        manager->DisconnectDevice(event);
    qDebug() << "=xxxx===pppp" << eventPath;
}

std::shared_ptr<ICommunicateDevice> CHID_DeviceManager::firstDevice()
{
    QMutexLocker lock(&m_tableMutex);
    return m_devices.empty() ? nullptr : m_devices.begin()->second;
}

std::vector<std::shared_ptr<ICommunicateDevice>> CHID_DeviceManager::allDevices()
{
    std::vector<std::shared_ptr<ICommunicateDevice>> devices;
    QMutexLocker lock(&m_tableMutex);
    for (const auto& entry : m_devices)
        devices.push_back(entry.second);
    return devices;
}

// The shared pointer keeps the device alive for the caller even if it leaves the table meanwhile;
// null means an unknown id.
std::shared_ptr<ICommunicateDevice> CHID_DeviceManager::deviceById(int id)
{
    QMutexLocker lock(&m_tableMutex);
    const auto it = m_devices.find(id);
    return it == m_devices.end() ? nullptr : it->second;
}

void CHID_DeviceManager::AnalyseRawData(uint8_t* data, int length, const char* path)
{
    qDebug() << "=================enter AnalyseRawData+++++++++++++++++++++++++++++";
    // Six bytes are the least that hold the command in both layouts, whose later position is byte
    // 5.
    if (!data || length < 6)
        return;
    // A report from a device no longer in the table is dropped here.
    const int id = IsAvaliableDevice(path);
    if (id < 0)
        return;
    // The data callback always reads a whole report: a shorter one is passed
    // on as what there is, zero-filled to the report size.
    uint8_t padded[kReportSize] = {};
    // length keeps the real count: for a 10-byte report the handlers get 10, with 64 bytes they
    // may read. The padded copy lives only until this call returns.
    if (length < kReportSize) {
        std::memcpy(padded, data, size_t(length));
        data = padded;
    }
    // A leading 0x4B shifts the layout by one: the command is byte 5 then and byte 4 otherwise.
    // Commands other than 2, 3 and 4 are ignored.
    const int offset = data[0] == 0x4B ? 1 : 0;
    const uint8_t command = data[offset + 4];
    if (command == 2)
        HandleConfirmMessage(data, length, id);
    else if (command == 3)
        HandleRandomMessage(data, length, id);
    else if (command == 4)
        HandleContinuousMessage(data, length, id);
}

void CHID_DeviceManager::HandleConfirmMessage(uint8_t* data, int, int id)
{
    AnalyseAdjData(data, id);
}

void CHID_DeviceManager::HandleRandomMessage(uint8_t* data, int length, int id)
{
    DataRandom record;
    const bool parsed = ParseDataRandom(data, length, record);
    // A report goes on as a record only if it parses and starts with 0x4B; otherwise its raw bytes
    // are passed on.
    if (parsed && data[0] == 0x4B)
        AnalyseRandomData(record, id);
    else
        AnalyseAdjData(data, id);
}

void CHID_DeviceManager::HandleContinuousMessage(uint8_t* data, int length, int id)
{
    if (data[0] == 0x4B) {
        DataContinuous record;
        // Unlike a random message, a 0x4B report that does not parse is dropped rather than passed
        // on raw.
        if (ParseDataContinuous(data, length, record))
            AnalyseContinuousData(record, id);
    } else {
        AnalyseAdjData(data, id);
    }
}

} // namespace Portwire
