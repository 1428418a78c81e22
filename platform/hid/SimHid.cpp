/*
 * Keeps the process-wide list of plugged simulated devices and decides, under one mutex, how each
 * enumeration, open and write turns out. plug and unplug change the list, then poke the monitors
 * whose vendor id matches. open hands out a handle and keeps a raw pointer to it until the
 * handle's destructor calls forget; monitors are tracked the same way. A handle's write comes back
 * through acceptWrite, which applies the faults, logs the bytes and looks up the registers. This
 * mutex is taken before a handle's or monitor's own, so neither may call in here while holding its
 * own.
 */
#include "hid/SimHid.h"

#include "hid/HidVendor.h"
#include "hid/SimHidDevice.h"
#include "hid/SimHidMonitor.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace tbhid {

namespace {

// Replaces each character outside 1 to 127 with an underscore, so the device path stays plain
// ASCII: L"Gerät" becomes "Ger_t".
std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '_');
    return out;
}

// Two copies of the simulation in one process (one linked into libPortwire,
// one into the program) would each hold half of the world; say so at once.
void claimProcessWideInstance(const void* self)
{
    // The environment is shared by both copies of the code, unlike their static variables, so it
    // can carry the mark from one to the other. The pid is part of the value because a child
    // process inherits the variable: a child with pid 101 that finds "100:..." takes it for its
    // parent's mark and overwrites it.
    char value[64];
    std::snprintf(value, sizeof value, "%ld:%p", static_cast<long>(getpid()), self);
    const char* previous = std::getenv("TBHID_SIM_INSTANCE");
    if (previous) {
        long pid = 0;
        if (std::sscanf(previous, "%ld:", &pid) == 1 && pid == static_cast<long>(getpid())
            && std::string(previous) != value) {
            std::fprintf(stderr, "tbhid: two copies of the simulated HID layer in one process; "
                                 "link the CMake target tbhidsim, not tbhid\n");
            std::abort();
        }
    }
    setenv("TBHID_SIM_INSTANCE", value, 1);
}

} // namespace

SimHid& SimHid::instance()
{
    // Never destroyed: device and monitor threads may outlive static
    // destruction at process exit.
    static SimHid* sim = [] {
        auto* s = new SimHid;
        claimProcessWideInstance(s);
        return s;
    }();
    return *sim;
}

// A vendor or product id of 0 matches every device. An injected failure gives nullopt, which
// callers can tell from the empty list that means nothing matched.
std::optional<std::vector<HidDeviceInfo>> SimHid::enumerate(uint16_t vendorId, uint16_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_enumerationFails)
        return std::nullopt;
    std::vector<HidDeviceInfo> out;
    for (const Plugged& p : m_plugged) {
        if ((vendorId == 0 || p.info.vendorId == vendorId) && (productId == 0 || p.info.productId == productId))
            out.push_back(p.info);
    }
    return out;
}

std::unique_ptr<HidDevice> SimHid::open(const std::string& path, std::string* error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The delay in force counts from this open's start, so a new setting
    // (or a reset) also cuts short or ends the wait of an open under way.
    const auto started = std::chrono::steady_clock::now();
    // The deadline is worked out anew after each wake-up. With a delay of 500 ms changed to 300 ms
    // at 200 ms, the open goes on 100 ms later, at 300 ms from its start. A negative delay has no
    // deadline and waits for a notification. Waiting gives up the mutex, so devices may come and
    // go meanwhile; that is why the path is looked up only afterwards.
    while (m_openDelay != 0) {
        if (m_openDelay < 0) {
            m_openGate.wait(lock);
            continue;
        }
        const auto until = started + std::chrono::milliseconds(m_openDelay);
        if (std::chrono::steady_clock::now() >= until)
            break;
        m_openGate.wait_until(lock, until);
    }
    auto fail = [error](const char* reason) -> std::unique_ptr<HidDevice> {
        if (error)
            *error = reason;
        return nullptr;
    };
    // Tested before the path is looked up, so an open of an unknown path also uses up one refusal.
    // A negative count is not decremented and refuses opens until it is set again or reset.
    if (m_refuseOpens != 0) {
        if (m_refuseOpens > 0)
            --m_refuseOpens;
        return fail("open refused by the device");
    }
    const auto it = std::find_if(m_plugged.begin(), m_plugged.end(),
                                 [&](const Plugged& p) { return p.info.path == path; });
    if (it == m_plugged.end())
        return fail("no such device");
    if (it->info.vendorId != makerVendorId())
        return fail("not a device of the maker's vendor id");
    auto device = std::make_unique<SimHidDevice>(*this, it->info);
    // The caller owns the handle; this list only borrows it. The mutex is still held from the
    // lookup, so an unplug can't slip in between and miss the new handle.
    m_handles.push_back(device.get());
    return device;
}

std::unique_ptr<HidMonitor> SimHid::createMonitor(uint16_t vendorId)
{
    auto monitor = std::make_unique<SimHidMonitor>(*this, vendorId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monitors.push_back(monitor.get());
    return monitor;
}

std::string SimHid::plug(const SimDeviceProfile& profile, std::shared_ptr<RegisterMap> registers)
{
    Plugged p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count goes on rising across unplug and reset, which keeps paths unique for the life
        // of the process. For the first device n is 1, giving "HS01@14010000" in the path. The
        // number also stands before the product name, so a long name cut off by the buffer can't
        // make two paths equal.
        const uint64_t n = ++m_plugCount;
        char path[512];
        std::snprintf(path, sizeof path,
                      "IOService:/SimPlatform/XHC1@14/XHC1@14000000/HS%02" PRIu64 "@14%02" PRIu64
                      "0000/%s@14%02" PRIu64 "0000/IOUSBHostInterface@%d/AppleUserUSBHostHIDDevice",
                      n, n, narrow(profile.product.empty() ? L"HID Device" : profile.product).c_str(), n,
                      profile.interfaceNumber);
        p.info.path = path;
        p.info.vendorId = profile.vendorId;
        p.info.productId = profile.productId;
        p.info.usagePage = profile.usagePage;
        p.info.usage = profile.usage;
        p.info.manufacturer = profile.manufacturer;
        p.info.product = profile.product;
        p.info.serialNumber = profile.serialNumber;
        p.info.releaseNumber = profile.releaseNumber;
        p.info.interfaceNumber = profile.interfaceNumber;
        p.registers = std::move(registers);
        m_plugged.push_back(p);
    }
    // pokeMonitors locks m_mutex itself and the mutex isn't recursive, so the block above must
    // have ended. The device is in the list by now, so a monitor callback that enumerates can find
    // it.
    pokeMonitors(profile.vendorId, true);
    return p.info.path;
}

bool SimHid::unplug(const std::string& path)
{
    uint16_t vendorId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_plugged.begin(), m_plugged.end(),
                                     [&](const Plugged& p) { return p.info.path == path; });
        if (it == m_plugged.end())
            return false;
        // Copied out before the erase, which invalidates the iterator; the monitors need it
        // further down.
        vendorId = it->info.vendorId;
        m_plugged.erase(it);
        // A handle's destructor must pass through forget, which needs this mutex, so no pointer in
        // the list can dangle during the loop.
        for (SimHidDevice* h : m_handles) {
            if (h->info().path == path)
                h->markRemoved();
        }
    }
    // Writers held at the gate wake up, see their device disconnected and fail instead of waiting
    // for an unblock.
    m_writeGate.notify_all();
    pokeMonitors(vendorId, false);
    return true;
}

void SimHid::reset()
{
    // One entry for each device, duplicates included, so two devices of one vendor give its
    // monitors two removal pokes, as two unplug calls would.
    std::vector<uint16_t> vendors;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Plugged& p : m_plugged)
            vendors.push_back(p.info.vendorId);
        m_plugged.clear();
        // The handles stay in the list, because they belong to their callers and take themselves
        // out when destroyed. Monitors stay registered too, and m_plugCount is kept so that old
        // paths don't come back.
        for (SimHidDevice* h : m_handles)
            h->markRemoved();
        m_writeLog.clear();
        m_openDelay = 0;
        m_refuseOpens = 0;
        m_failWrites = 0;
        m_failWritesAfter = 0;
        m_writeAttempts = 0;
        m_writesBlocked = false;
        m_replyLatency = 0;
        m_suppressed.clear();
        m_enumerationFails = false;
    }
    m_writeGate.notify_all();
    m_openGate.notify_all();
    for (uint16_t vid : vendors)
        pokeMonitors(vid, false);
}

std::vector<HidDeviceInfo> SimHid::pluggedDevices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<HidDeviceInfo> out;
    for (const Plugged& p : m_plugged)
        out.push_back(p.info);
    return out;
}

// Returns null both for an unknown path and for a device plugged without registers. The map itself
// is shared, so changes made through the result show in later replies.
std::shared_ptr<RegisterMap> SimHid::registers(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Plugged& p : m_plugged) {
        if (p.info.path == path)
            return p.registers;
    }
    return nullptr;
}

void SimHid::setOpenDelay(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openDelay = milliseconds;
    }
    m_openGate.notify_all();
}

void SimHid::refuseOpens(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseOpens = count;
}

void SimHid::failWrites(int count, int after)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWrites = count;
    m_failWritesAfter = after;
}

int SimHid::writeAttempts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeAttempts;
}

void SimHid::setWritesBlocked(bool blocked)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writesBlocked = blocked;
    }
    m_writeGate.notify_all();
}

void SimHid::setReplyLatency(int milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyLatency = milliseconds;
}

void SimHid::suppressReplies(uint8_t command, bool suppressed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (suppressed)
        m_suppressed.insert(command);
    else
        m_suppressed.erase(command);
}

void SimHid::setEnumerationFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enumerationFails = fails;
}

bool SimHid::injectReport(const std::string& path, const std::vector<uint8_t>& report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool any = false;
    // Goes straight to the handles' queues with no latency, past the reply suppression and the
    // write faults. Handles marked removed are skipped and don't count towards the result.
    for (SimHidDevice* h : m_handles) {
        if (h->info().path == path && !h->isDisconnected()) {
            h->queueReport(report, 0);
            any = true;
        }
    }
    return any;
}

std::vector<SimWriteRecord> SimHid::writeLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeLog;
}

void SimHid::clearWriteLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeLog.clear();
}

// An empty path counts the handles of all devices. A handle whose device is gone still counts
// until it is destroyed.
int SimHid::openHandleCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(m_handles.begin(), m_handles.end(), [&](SimHidDevice* h) {
        return path.empty() || h->info().path == path;
    }));
}

void SimHid::pokeMonitors(uint16_t vendorId, bool arrived)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holding the mutex keeps the monitors alive during the loop, since their destructor calls
    // forget first. poke only queues an entry; the callbacks run later on the thread inside run,
    // without this mutex.
    for (SimHidMonitor* m : m_monitors) {
        if (m->vendorId() == 0 || m->vendorId() == vendorId)
            m->poke(arrived);
    }
}

// Fills registers and latency only when the write is accepted. registers stays as the caller set
// it when the device is no longer in the list.
SimHid::WriteOutcome SimHid::acceptWrite(SimHidDevice& device, const uint8_t* data, size_t length,
                                         std::shared_ptr<RegisterMap>* registers, int* latency)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A removed device or a closing handle also opens the gate; otherwise a blocked write would
    // keep its thread waiting after the device went.
    m_writeGate.wait(lock, [&] { return !m_writesBlocked || device.isDisconnected() || device.isClosing(); });
    // Counted once the gate is passed and before the faults, so a write still blocked isn't
    // included yet, while one that fails below is.
    ++m_writeAttempts;
    if (device.isDisconnected() || device.isClosing())
        return WriteOutcome::Failed;
    // The grace count is used up first. After failWrites(2, 3), three writes pass, the next two
    // fail and the sixth passes again. Failed writes return before the log and leave no record.
    if (m_failWritesAfter > 0)
        --m_failWritesAfter;
    else if (m_failWrites > 0) {
        --m_failWrites;
        return WriteOutcome::Failed;
    }
    m_writeLog.push_back({device.info().path, std::vector<uint8_t>(data, data + length),
                          std::chrono::steady_clock::now()});
    for (const Plugged& p : m_plugged) {
        if (p.info.path == device.info().path)
            *registers = p.registers;
    }
    *latency = m_replyLatency;
    return WriteOutcome::Accepted;
}

bool SimHid::replySuppressed(uint8_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An entry of 0 stands for every command, so it silences replies whatever else the set holds.
    return m_suppressed.count(0) || m_suppressed.count(command);
}

void SimHid::forget(SimHidDevice* device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), device), m_handles.end());
}

void SimHid::forget(SimHidMonitor* monitor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monitors.erase(std::remove(m_monitors.begin(), m_monitors.end(), monitor), m_monitors.end());
}

void SimHid::wakeWriters()
{
    // Taking the mutex orders the caller's flag change before the waiters'
    // next look at it.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    // The handle's destructor relies on this to release its writes from the gate, where they then
    // see isClosing and fail.
    m_writeGate.notify_all();
}

} // namespace tbhid
