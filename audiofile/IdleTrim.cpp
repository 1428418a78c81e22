/*
 * A worker thread sleeps until request() sets a due time under the mutex, waits for it to pass,
 * then runs the trim callback.
 */
#include "IdleTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>

IdleTrim& IdleTrim::shared()
{
    static IdleTrim* const trim = new IdleTrim(DefaultQuiet, [] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
    return *trim;
}

// m_thread is the last member declared, so run() starts with the mutex, the flags and the callback
// already built.
IdleTrim::IdleTrim(std::chrono::milliseconds quiet, std::function<void()> trim)
    : m_quiet(quiet)
    , m_trim(std::move(trim))
    , m_thread([this] { run(); })
{
}

IdleTrim::~IdleTrim()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void IdleTrim::request()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = true;
        m_due = std::chrono::steady_clock::now() + m_quiet;
    }
    m_wake.notify_one();
}

void IdleTrim::run()
{
    // Named for the per-thread figures of the idle benchmark and for ps.
    pthread_setname_np(pthread_self(), "idle trim");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        // Each request moves the due time on; wait until it stays put.
        while (!m_stopping && m_wake.wait_until(lock, m_due) != std::cv_status::timeout) {
        }
        if (m_stopping)
            return;
        // With a quiet time of 1000 ms, a request at 1000 can take the lock before the timed-out
        // wait does and move the due time to 2000; m_pending stays set, so the loop waits again.
        if (std::chrono::steady_clock::now() < m_due)
            continue;
        // Cleared before the lock is released, so a request made during the trim stays pending.
        m_pending = false;
        lock.unlock();
        m_trim();
        lock.lock();
    }
}
