/*
 * Turns plug and unplug events into callbacks on whichever thread calls run. poke queues an event,
 * run takes them in order, and stop ends run for good, even with events still queued.
 */
#include "hid/SimHidMonitor.h"

#include "hid/SimHid.h"

namespace tbhid {

SimHidMonitor::SimHidMonitor(SimHid& sim, uint16_t vendorId)
    : m_sim(sim)
    , m_vendorId(vendorId)
{
    // The first look at the present devices, as a freshly armed notification gives.
    m_pokes.push_back(true);
    // One poke of each kind, so the first run calls both callbacks even if nothing has changed.
    m_pokes.push_back(false);
}

SimHidMonitor::~SimHidMonitor()
{
    m_sim.forget(this);
    stop();
}

void SimHidMonitor::run(const std::function<void()>& arrived, const std::function<void()>& removed)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stopped || !m_pokes.empty(); });
        if (m_stopped)
            return;
        const bool isArrival = m_pokes.front();
        m_pokes.pop_front();
        // The callbacks run unlocked, so they may call stop or plug devices, which ends in poke,
        // without deadlock.
        lock.unlock();
        if (isArrival) {
            if (arrived)
                arrived();
        } else if (removed) {
            removed();
        }
        lock.lock();
    }
}

void SimHidMonitor::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

void SimHidMonitor::poke(bool arrived)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pokes.push_back(arrived);
    }
    m_changed.notify_all();
}

} // namespace tbhid
