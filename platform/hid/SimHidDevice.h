/*
 * Declares the handle that the simulation gives out for a plugged device. Callers write, read and
 * wait through the HidDevice interface, while the simulation pushes reports and the removal in
 * from outside, so the state is shared between threads and guarded by m_mutex or atomic.
 */
#pragma once

#include "hid/HidDevice.h"
#include "hid/RegisterMap.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tbhid {

class SimHid;

// An open handle on a simulated device. Its own thread delivers delayed
// replies and reports the removal, as a device's read thread would.
class SimHidDevice : public HidDevice
{
public:
    static constexpr size_t MaxQueuedReports = 30;

    SimHidDevice(SimHid& sim, HidDeviceInfo info);
    ~SimHidDevice() override;

    int write(const uint8_t* data, size_t length) override;
    int readTimeout(uint8_t* buffer, size_t length, int milliseconds) override;
    void wakeReaders() override;
    bool isDisconnected() const override { return m_disconnected.load(); }
    void setRemovalCallback(RemovalCallback callback) override;
    const HidDeviceInfo& info() const override { return m_info; }
    int maxInputReportLength() const override { return 64; }

    // Called by the simulation.
    void markRemoved();
    // A latency of 0 or less makes the report readable at once; a positive one leaves it to the
    // handle's thread.
    void queueReport(std::vector<uint8_t> report, int latencyMs);
    bool isClosing() const { return m_closing.load(); }

private:
    void threadLoop();
    void pushLocked(std::vector<uint8_t> report);

    using Clock = std::chrono::steady_clock;
    SimHid& m_sim;
    const HidDeviceInfo m_info;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_reports;
    // Replies not yet due, each with the time at which it may be read, in the order they were
    // queued.
    std::vector<std::pair<Clock::time_point, std::vector<uint8_t>>> m_delayed;
    RemovalCallback m_removalCallback;
    // Stays set until a callback exists, so a removal that comes before setRemovalCallback is
    // still reported.
    bool m_removalPending = false;
    bool m_woken = false;
    // Both flags are atomic because the simulation reads them under its own mutex, without
    // m_mutex.
    std::atomic<bool> m_disconnected{false};
    std::atomic<bool> m_closing{false};
    std::thread m_thread;
};

} // namespace tbhid
