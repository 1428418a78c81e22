/*
 * Declares the simulated hot-plug monitor, which queues pokes from the simulation until run
 * delivers them.
 */
#pragma once

#include "hid/HidMonitor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tbhid {

class SimHid;

class SimHidMonitor : public HidMonitor
{
public:
    SimHidMonitor(SimHid& sim, uint16_t vendorId);
    ~SimHidMonitor() override;

    void run(const std::function<void()>& arrived, const std::function<void()>& removed) override;
    void stop() override;

    // A value of 0 makes the simulation poke this monitor for every vendor.
    uint16_t vendorId() const { return m_vendorId; }
    void poke(bool arrived);

private:
    SimHid& m_sim;
    const uint16_t m_vendorId;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Not merged: two arrivals in a row give two callbacks.
    std::deque<bool> m_pokes; // true: arrived
    bool m_stopped = false;
};

} // namespace tbhid
