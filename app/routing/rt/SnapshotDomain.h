#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Lets control threads hand immutable state to real-time threads without
// either side waiting for the other, and frees what a real-time thread may
// still read only once it no longer can, always on a control thread.
//
// A real-time thread brackets each cycle with a ReadGuard: it claims a free
// reader slot with one compare-and-swap and writes the current epoch into it.
// A control thread that replaces state retires the old object under the next
// epoch; collect() frees it once every claimed slot shows a later epoch (its
// reader started after the replacement, so it cannot hold the old object) or
// has been released. Readers never take a lock, allocate or make a system
// call; control threads take only the domain's own mutex, which no reader
// ever touches.
class SnapshotDomain
{
public:
    // Real-time threads reading at the same moment; a reader finding all of
    // them taken retries until one is released.
    static constexpr size_t kReaderSlots = 64;

    SnapshotDomain();
    // Frees everything retired. No reader may be inside a guard.
    ~SnapshotDomain();
    SnapshotDomain(const SnapshotDomain&) = delete;
    SnapshotDomain& operator=(const SnapshotDomain&) = delete;

    // Any thread, typically real time: what is read from the domain while
    // the guard lives stays valid until it ends. Guards may nest.
    class ReadGuard
    {
    public:
        explicit ReadGuard(SnapshotDomain& domain);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        std::atomic<uint64_t>* m_slot;
    };

    // Control threads: hands over an object readers may still use; it is
    // freed by a later collect() on a control thread.
    void retire(std::shared_ptr<const void> object);
    // Control threads: frees what no reader can see any more.
    void collect();
    // Control threads: returns once every reader that was inside a guard
    // when it was called has left it (sleeps in short steps meanwhile).
    void synchronize();
    // Control threads: retired objects not freed yet.
    size_t pending() const;

    // The lock of the control side, for tests that hold every control lock.
    std::mutex& controlMutex() { return m_mutex; }

private:
    struct alignas(64) Slot
    {
        std::atomic<uint64_t> epoch{0}; // 0: free
    };
    struct Retired
    {
        uint64_t epoch;
        std::shared_ptr<const void> object;
    };

    // Under m_mutex: the oldest epoch a reader may still be working in, or
    // UINT64_MAX when no reader is inside a guard.
    uint64_t oldestReader() const;
    void collectLocked();

    std::atomic<uint64_t> m_epoch{1};
    std::array<Slot, kReaderSlots> m_slots;
    mutable std::mutex m_mutex;
    std::vector<Retired> m_retired;
};

// One piece of immutable state that control threads replace and real-time
// threads read with a single atomic load inside a SnapshotDomain guard.
template <typename T>
class Published
{
public:
    Published(SnapshotDomain& domain, std::shared_ptr<const T> initial)
        : m_domain(domain)
        , m_owner(std::move(initial))
        , m_current(m_owner.get())
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // Inside a ReadGuard of the domain: the current state, valid until the
    // guard ends.
    const T* read() const { return m_current.load(std::memory_order_seq_cst); }

    // Control threads, one at a time (the caller serialises): makes `next`
    // current and retires the state it replaces.
    void publish(std::shared_ptr<const T> next)
    {
        m_current.store(next.get(), std::memory_order_seq_cst);
        std::shared_ptr<const T> old = std::move(m_owner);
        m_owner = std::move(next);
        m_domain.retire(std::move(old));
        m_domain.collect();
    }

    // Control threads: the current state.
    const std::shared_ptr<const T>& current() const { return m_owner; }

private:
    SnapshotDomain& m_domain;
    std::shared_ptr<const T> m_owner;
    std::atomic<const T*> m_current;
};
