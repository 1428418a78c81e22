/*
 * Carries one open handle's traffic: write passes the request to the simulation, has the register
 * map answer it and queues the reply, which readTimeout hands out later. Replies with latency wait
 * in m_delayed until the handle's thread moves them to m_reports; the others go there directly.
 * The same thread runs the removal callback after markRemoved. One condition variable serves
 * readers and thread alike, so each change is announced with notify_all and each waiter checks
 * again what it needs.
 */
#include "hid/SimHidDevice.h"

#include "hid/RegisterResponder.h"
#include "hid/SimHid.h"

#include <algorithm>
#include <cstring>

#include <pthread.h>

namespace tbhid {

// The register map is looked up per write while the device is plugged, so a
// handle never answers from a map its device no longer has.
SimHidDevice::SimHidDevice(SimHid& sim, HidDeviceInfo info)
    : m_sim(sim)
    , m_info(std::move(info))
{
    m_thread = std::thread([this] { threadLoop(); });
}

SimHidDevice::~SimHidDevice()
{
    // Comes first so that the simulation stops using the pointer before the members go. No lock of
    // this object may be held here, since the simulation locks its own mutex before a handle's.
    m_sim.forget(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_sim.wakeWriters();
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // closed from its own removal callback
    else if (m_thread.joinable())
        m_thread.join();
}

// Runs without holding m_mutex, because acceptWrite may block at the gate and takes the
// simulation's mutex. An accepted write returns its full length even when no reply follows, be it
// for lack of registers, an unanswered request or suppression.
int SimHidDevice::write(const uint8_t* data, size_t length)
{
    if (!data || length == 0 || m_disconnected)
        return -1;
    std::shared_ptr<RegisterMap> registers;
    int latency = 0;
    if (m_sim.acceptWrite(*this, data, length, &registers, &latency) != SimHid::WriteOutcome::Accepted)
        return -1;
    if (registers) {
        const QByteArray request(reinterpret_cast<const char*>(data), static_cast<int>(length));
        const std::optional<QByteArray> reply = RegisterResponder::answer(request, *registers);
        if (reply && !m_sim.replySuppressed(static_cast<uint8_t>((*reply)[4])))
            queueReport(std::vector<uint8_t>(reply->begin(), reply->end()), latency);
    }
    return static_cast<int>(length);
}

// Returns the number of bytes copied, 0 on timeout or wake-up, and -1 once the device is gone or
// the handle is closing. A negative timeout waits without limit.
int SimHidDevice::readTimeout(uint8_t* buffer, size_t length, int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return !m_reports.empty() || m_disconnected || m_woken || m_closing; };
    if (milliseconds < 0)
        m_changed.wait(lock, ready);
    else
        m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    // Looked at before the disconnect, so reports queued before a removal can still be read; -1
    // comes only when the queue is empty.
    if (!m_reports.empty()) {
        std::vector<uint8_t> report = std::move(m_reports.front());
        m_reports.pop_front();
        // The report has already left the queue, so whatever doesn't fit the buffer is lost: a
        // 64-byte report read into 16 bytes drops the last 48.
        const size_t n = std::min(length, report.size());
        if (n)
            std::memcpy(buffer, report.data(), n);
        return static_cast<int>(n);
    }
    if (m_disconnected || m_closing)
        return -1;
    // Each return of 0 clears the wake-up. One made while nobody was reading therefore ends the
    // next read that finds no report, and is then used up.
    m_woken = false;
    return 0;
}

void SimHidDevice::wakeReaders()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_changed.notify_all();
}

void SimHidDevice::setRemovalCallback(RemovalCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removalCallback = std::move(callback);
    }
    // Wakes the handle's thread, which may have been holding back a removal until there was a
    // callback to run.
    m_changed.notify_all();
}

void SimHidDevice::markRemoved()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes a second call harmless, as when reset follows unplug while the handle is still
        // open: the removal is reported once.
        if (m_disconnected)
            return;
        m_disconnected = true;
        m_removalPending = true;
    }
    m_changed.notify_all();
}

void SimHidDevice::queueReport(std::vector<uint8_t> report, int latencyMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (latencyMs > 0)
            m_delayed.emplace_back(Clock::now() + std::chrono::milliseconds(latencyMs), std::move(report));
        else
            pushLocked(std::move(report));
    }
    m_changed.notify_all();
}

// The caller must hold m_mutex.
void SimHidDevice::pushLocked(std::vector<uint8_t> report)
{
    m_reports.push_back(std::move(report));
    // The device keeps the newest reports when nobody reads.
    while (m_reports.size() > MaxQueuedReports)
        m_reports.pop_front();
}

void SimHidDevice::threadLoop()
{
    pthread_setname_np(pthread_self(), "hid device");
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_closing) {
        const auto now = Clock::now();
        bool delivered = false;
        // Goes through the whole list because it isn't sorted by time: a report queued later with
        // a shorter latency can be due first.
        for (auto it = m_delayed.begin(); it != m_delayed.end();) {
            if (it->first <= now) {
                pushLocked(std::move(it->second));
                it = m_delayed.erase(it);
                delivered = true;
            } else {
                ++it;
            }
        }
        if (delivered)
            m_changed.notify_all();
        if (m_removalPending && m_removalCallback) {
            // Cleared before the callback runs, so the removal isn't reported twice. The lock is
            // given up because the callback may call methods of this handle that take it, and the
            // state is examined afresh afterwards.
            m_removalPending = false;
            RemovalCallback callback = m_removalCallback;
            lock.unlock();
            callback();
            lock.lock();
            continue;
        }
        if (m_delayed.empty()) {
            m_changed.wait(lock);
        } else {
            // A copy: the list may grow (and move) while the lock is given up.
            const Clock::time_point due =
                std::min_element(m_delayed.begin(), m_delayed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; })
                    ->first;
            // Wakes at the earliest due time or on any change, such as a new report that is due
            // sooner.
            m_changed.wait_until(lock, due);
        }
    }
}

} // namespace tbhid
