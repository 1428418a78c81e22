#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

// Commands from control threads to one real-time consumer: a bounded ring
// the consumer drains without a lock. Producers take a mutex among
// themselves only, which the consumer never touches; a full queue refuses
// the command instead of waiting.
template <typename Command, size_t Capacity>
class CommandQueue
{
    static_assert(std::is_trivially_copyable_v<Command>, "commands are copied bytewise by both sides");
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");

public:
    // Control threads: false when the queue is full.
    bool push(const Command& command)
    {
        std::lock_guard<std::mutex> lock(m_producers);
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) >= Capacity)
            return false;
        m_items[tail & (Capacity - 1)] = command;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The consumer thread: takes the oldest command; false when empty.
    bool pop(Command& out)
    {
        const uint64_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return false;
        out = m_items[head & (Capacity - 1)];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

    // The lock among producers, for tests that hold every control lock.
    std::mutex& producerMutex() { return m_producers; }

private:
    std::mutex m_producers;
    std::array<Command, Capacity> m_items{};
    std::atomic<uint64_t> m_head{0};
    std::atomic<uint64_t> m_tail{0};
};
