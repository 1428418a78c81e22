#include "SnapshotDomain.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

// Why this is safe: every access below is sequentially consistent. A reader
// stores its epoch into a slot and then loads the published pointer; a
// control thread stores the new pointer, then advances the epoch and only
// later reads the slots. If the reader's load still returned the old
// pointer, that load came before the control thread's store in the single
// order of these operations, so the slot store came before the control
// thread's slot read: the control thread sees the reader's slot, whose epoch
// is older than the one the old object was retired under, and keeps it.

SnapshotDomain::ReadGuard::ReadGuard(SnapshotDomain& domain)
    : m_slot(nullptr)
{
    for (;;) {
        const uint64_t epoch = domain.m_epoch.load(std::memory_order_seq_cst);
        for (Slot& slot : domain.m_slots) {
            uint64_t expected = 0;
            if (slot.epoch.load(std::memory_order_relaxed) == 0
                && slot.epoch.compare_exchange_strong(expected, epoch, std::memory_order_seq_cst)) {
                m_slot = &slot.epoch;
                return;
            }
        }
    }
}

SnapshotDomain::ReadGuard::~ReadGuard()
{
    m_slot->store(0, std::memory_order_release);
}

SnapshotDomain::SnapshotDomain() = default;

SnapshotDomain::~SnapshotDomain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retired.clear();
}

void SnapshotDomain::retire(std::shared_ptr<const void> object)
{
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Readers that entered before this point carry an epoch below the new
    // one; later readers cannot reach the object any more.
    const uint64_t epoch = m_epoch.fetch_add(1, std::memory_order_seq_cst) + 1;
    m_retired.push_back({epoch, std::move(object)});
}

uint64_t SnapshotDomain::oldestReader() const
{
    uint64_t oldest = std::numeric_limits<uint64_t>::max();
    for (const Slot& slot : m_slots) {
        const uint64_t epoch = slot.epoch.load(std::memory_order_seq_cst);
        if (epoch != 0)
            oldest = std::min(oldest, epoch);
    }
    return oldest;
}

void SnapshotDomain::collectLocked()
{
    if (m_retired.empty())
        return;
    const uint64_t oldest = oldestReader();
    // Retired in epoch order, so what may go is a prefix. Destructors run
    // here, on the calling control thread, under the domain's lock: nothing
    // retired may call back into the domain.
    auto keep = std::find_if(m_retired.begin(), m_retired.end(),
                             [oldest](const Retired& r) { return r.epoch > oldest; });
    m_retired.erase(m_retired.begin(), keep);
}

void SnapshotDomain::collect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    collectLocked();
}

void SnapshotDomain::synchronize()
{
    const uint64_t epoch = m_epoch.fetch_add(1, std::memory_order_seq_cst) + 1;
    for (;;) {
        uint64_t oldest;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            oldest = oldestReader();
        }
        if (oldest >= epoch)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

size_t SnapshotDomain::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_retired.size();
}
