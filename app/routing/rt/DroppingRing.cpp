/*
 * Float ring for one producer and one consumer whose counters only grow; the slot is the counter
 * masked by the capacity, and write minus read is the fill. Each side stores its own counter with
 * release after touching the samples, and the other side loads it with acquire, so samples are
 * visible before their count. The producer either copies with push() or fills the runs from
 * writable() and then calls commit().
 */
#include "DroppingRing.h"

#include <algorithm>
#include <cstring>

namespace {
// Smallest power of two not below v: 5 gives 8, 8 stays 8.
uint64_t roundUpPow2(uint64_t v)
{
    uint64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace

DroppingRing::DroppingRing(uint64_t capacity)
    : m_capacity(roundUpPow2(capacity < 2 ? 2 : capacity))
    , m_mask(m_capacity - 1)
    , m_data(m_capacity, 0.0f)
{
}

uint64_t DroppingRing::push(const float* data, uint64_t count)
{
    const uint64_t w = m_write.load(std::memory_order_relaxed);
    const uint64_t r = m_read.load(std::memory_order_acquire);
    const uint64_t room = m_capacity - (w - r);
    const uint64_t n = std::min(count, room);
    uint64_t done = 0;
    while (done < n) {
        const uint64_t slot = (w + done) & m_mask;
        // Stops at the end of the storage; with capacity 8, slot 6 and 5 floats, it copies 2 and
        // then 3 from slot 0.
        const uint64_t run = std::min(n - done, m_capacity - slot);
        std::memcpy(&m_data[slot], data + done, run * sizeof(float));
        done += run;
    }
    m_write.store(w + n, std::memory_order_release);
    return n;
}

DroppingRing::Runs DroppingRing::writable(uint64_t count)
{
    const uint64_t w = m_write.load(std::memory_order_relaxed);
    const uint64_t r = m_read.load(std::memory_order_acquire);
    const uint64_t n = std::min(count, m_capacity - (w - r));
    const uint64_t slot = w & m_mask;
    Runs runs;
    runs.first = &m_data[slot];
    runs.firstCount = std::min(n, m_capacity - slot);
    runs.second = m_data.data();
    // Zero when the stretch does not wrap.
    runs.secondCount = n - runs.firstCount;
    return runs;
}

void DroppingRing::commit(uint64_t count)
{
    m_write.store(m_write.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

uint64_t DroppingRing::pop(float* out, uint64_t count)
{
    const uint64_t r = m_read.load(std::memory_order_relaxed);
    const uint64_t w = m_write.load(std::memory_order_acquire);
    const uint64_t n = std::min(count, w - r);
    uint64_t done = 0;
    while (done < n) {
        const uint64_t slot = (r + done) & m_mask;
        const uint64_t run = std::min(n - done, m_capacity - slot);
        std::memcpy(out + done, &m_data[slot], run * sizeof(float));
        done += run;
    }
    m_read.store(r + n, std::memory_order_release);
    return n;
}
