#pragma once

#include "hid/HidBackend.h"
#include "hid/HidExport.h"
#include "hid/RegisterMap.h"
#include "hid/SimDeviceProfile.h"
#include "hid/SimWriteRecord.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tbhid {

class SimHidDevice;
class SimHidMonitor;

// The simulated HID layer of the process: a list of plugged devices, each
// answering request frames from its register map, with hot-plug and fault
// injection. Tests reset it between cases.
//
// Reach it through libPortwire (CMake target tbhidsim): the program and its
// libraries must share one instance.
class TBHID_API SimHid : public HidBackend
{
public:
    static SimHid& instance();

    // HidBackend
    std::optional<std::vector<HidDeviceInfo>> enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<HidDevice> open(const std::string& path, std::string* error) override;
    std::unique_ptr<HidMonitor> createMonitor(uint16_t vendorId) override;

    // Plugs a device in and returns its path (never used before in this
    // process). A device with registers answers request frames from them.
    std::string plug(const SimDeviceProfile& profile, std::shared_ptr<RegisterMap> registers = {});
    // Removes a device: its open handles are marked gone and report the
    // removal once on their own threads; monitors are told. False when absent.
    bool unplug(const std::string& path);
    // Unplugs everything and clears faults and the write log.
    void reset();

    std::vector<HidDeviceInfo> pluggedDevices() const;
    std::shared_ptr<RegisterMap> registers(const std::string& path) const;

    // Fault injection.
    // Opens wait this long before they answer; -1: until the delay is set
    // again. A new setting (or reset) applies to opens already waiting,
    // counted from their start, so 0 lets every waiting open go on.
    void setOpenDelay(int milliseconds);
    void refuseOpens(int count);              // the next count opens fail; -1: all, 0: none
    void failWrites(int count, int after = 0); // after `after` more writes, the next count return -1
    void setWritesBlocked(bool blocked);      // writes wait until unblocked (or the device goes)
    void setReplyLatency(int milliseconds);   // replies are queued this much later
    void suppressReplies(uint8_t command, bool suppressed); // 0: every command
    void setEnumerationFails(bool fails);
    // Queues an input report on every open handle of path, as if the device
    // had sent it unasked. False when no handle of path is open.
    bool injectReport(const std::string& path, const std::vector<uint8_t>& report);

    // Observation.
    std::vector<SimWriteRecord> writeLog() const;
    void clearWriteLog();
    int openHandleCount(const std::string& path = {}) const;
    int writeAttempts() const; // every write that reached a device, failed ones included

private:
    friend class SimHidDevice;
    friend class SimHidMonitor;

    struct Plugged
    {
        HidDeviceInfo info;
        std::shared_ptr<RegisterMap> registers;
    };

    SimHid() = default;
    void pokeMonitors(uint16_t vendorId, bool arrived);
    // Write path of a handle: faults, log and the register map's answer.
    enum class WriteOutcome { Accepted, Failed };
    WriteOutcome acceptWrite(SimHidDevice& device, const uint8_t* data, size_t length,
                             std::shared_ptr<RegisterMap>* registers, int* latency);
    bool replySuppressed(uint8_t command) const;
    void forget(SimHidDevice* device);
    void forget(SimHidMonitor* monitor);
    void wakeWriters();

    mutable std::mutex m_mutex;
    std::condition_variable m_writeGate;
    std::condition_variable m_openGate; // the open delay changed
    std::vector<Plugged> m_plugged;
    std::vector<SimHidDevice*> m_handles;
    std::vector<SimHidMonitor*> m_monitors;
    std::vector<SimWriteRecord> m_writeLog;
    uint64_t m_plugCount = 0;
    int m_openDelay = 0;
    int m_refuseOpens = 0;
    int m_failWrites = 0;
    int m_failWritesAfter = 0;
    int m_writeAttempts = 0;
    bool m_writesBlocked = false;
    int m_replyLatency = 0;
    std::set<uint8_t> m_suppressed;
    bool m_enumerationFails = false;
};

} // namespace tbhid
