#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Single-producer, single-consumer float ring that never overwrites unread
// data: a push keeps what fits and drops the rest. Capacity is a power of two.
class DroppingRing
{
public:
    explicit DroppingRing(uint64_t capacity);

    uint64_t capacity() const { return m_capacity; }
    // Producer: stores up to count floats; returns how many were stored.
    uint64_t push(const float* data, uint64_t count);
    // Consumer: takes up to count floats; returns how many were taken.
    uint64_t pop(float* out, uint64_t count);
    // Producer, zero-copy: the free slots for up to `count` floats, in at
    // most two contiguous runs; commit() then publishes what was filled.
    struct Runs
    {
        float* first = nullptr;
        uint64_t firstCount = 0;
        float* second = nullptr;
        uint64_t secondCount = 0;
        uint64_t count() const { return firstCount + secondCount; }
    };
    Runs writable(uint64_t count);
    void commit(uint64_t count);

    uint64_t size() const { return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire); }

private:
    uint64_t m_capacity;
    uint64_t m_mask;
    std::vector<float> m_data;
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
};
